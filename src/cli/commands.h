// The batch tool's commands; each returns the process's exit status.
#pragma once

#include <string>
#include <vector>

namespace quoddle::cli {

inline constexpr int kExitDone = 0;    // every picture was done
inline constexpr int kExitFailed = 1;  // at least one picture failed; each failure was reported on stderr
inline constexpr int kExitUsage = 2;   // the command line was wrong

enum class Product { kRingFile, kTextPicture, kHtmlPage };

// Where the outputs go: `file` for one picture, else `folder`, else beside each picture.
struct OutputChoice {
  std::string file;
  std::string folder;
};

// Loads each picture through the process's plug-in list and writes its ring file, text picture or HTML page.
int RunBatch(Product product, const std::vector<std::string>& pictures, const OutputChoice& output);

// Draws the contact sheet of a ring file into a PNG file (`sheet`, or the ring's name with .png beside it).
int RunPreview(const std::string& ring, const std::string& sheet);

// Prints the plug-in list and the open filter; with `verbose` also the folders searched and the files passed over.
int RunPlugins(bool verbose);

}  // namespace quoddle::cli
