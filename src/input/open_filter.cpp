// The open dialog's filter text.
#include "input/open_filter.h"

namespace quoddle {

// Builds one string of label and mask pairs, closing each piece but the last with "|", so entries
// append without separator checks.
std::string BuildOpenFilter(const TSPIs& plugins) {
  std::string filter = "All(*.*)|*.*|";
  for (int32_t i = 0; i < plugins.Count(); ++i) {
    const TSPI& plugin = plugins.GetPlugins(i);
    // Both lists must be non-empty before element 0 is read below.
    if (plugin.GetFileTypes().empty() || plugin.GetExtNames().empty()) continue;
    const std::string& description = plugin.GetFileTypes()[0];
    const std::string& masks = plugin.GetExtNames()[0];
    // "JPEG file" with "*.jpg" gives "JPEG file (*.jpg)|*.jpg|".
    filter.append(description).append(" (").append(masks).append(")|").append(masks).append("|");
  }
  filter += "WindowsBitmap";
  filter += " (*.bmp)";
  filter += "|*.bmp";
  return filter;
}

}  // namespace quoddle
