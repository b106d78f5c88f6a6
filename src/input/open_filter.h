// The open dialog's file-type filter, built from the plug-in list.
#pragma once

#include <string>

#include "input/spis.h"

namespace quoddle {

// "All(*.*)|*.*|", then "D (M)|M|" for each plug-in in list order from its first format (description D, masks M),
// then "WindowsBitmap (*.bmp)|*.bmp". A plug-in that reports no format adds nothing.
std::string BuildOpenFilter(const TSPIs& plugins);

}  // namespace quoddle
