// The batch tool's commands; each returns the process's exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "textpic/terminal_cells.h"
#include "textpic/terminal_text.h"
#include "textpic/text_file.h"
#include "textpic/text_picture.h"

namespace quoddle::cli {

inline constexpr int kExitDone = 0;    // every picture was done
inline constexpr int kExitFailed = 1;  // at least one picture failed; each failure was reported on stderr
inline constexpr int kExitUsage = 2;   // the command line was wrong

// The name that stands for standard input (as a picture or ring file) and standard output (after -o).
inline constexpr const char* kStandardStream = "-";

// Seconds a decode's plug-in may show no sign of progress (no progress report, no rows) before it is stopped.
inline constexpr int32_t kDefaultDecodeTimeout = 60;
inline constexpr int32_t kMaxDecodeTimeout = 86400;

// kTerminalPicture is the show command's: each picture drawn on standard output, never a file.
enum class Product { kRingFile, kTextPicture, kHtmlPage, kTerminalPicture };

// Where the outputs go: `file` for one picture ("-": standard output), else `folder`, else beside each picture.
struct OutputChoice {
  std::string file;
  std::string folder;
};

enum class ColourChoice { kAuto, kAlways, kNever };

// How the show command fits and draws each picture, from its options and the terminal it writes to.
struct TerminalChoice {
  TerminalFit fit;  // fit.rows: the window's lines (0: no bound); the picture leaves one for the prompt
  TerminalStyle style;
  bool headed = false;  // each picture headed by its name: set for a run of several pictures
};

// How the text and html commands draw the text picture. The defaults give the window's text file and page.
struct TextChoice {
  TextLayout layout;
  bool invert = false;  // light text on a dark background
  ColourChoice colour = ColourChoice::kAuto;  // text: ANSI colour when auto meets a terminal; html: never = plain
  LineEnd lineEnd = LineEnd::kCrLf;           // text only
  bool fill = false;                          // html only: each cell's colour as its background
  TerminalChoice terminal;                    // show only
};

// Every K-th of N inputs: positions K − 1, K − 1 + N, … of the whole list (K from 1 to N).
struct Shard {
  int64_t index = 1;  // K
  int64_t count = 1;  // N
};

// Which pictures a batch command reads: those named on the command line, then those a list names.
struct InputChoice {
  std::vector<std::string> pictures;  // "-" reads standard input
  std::string list;                   // --files-from FILE ("-": standard input); empty for none
  bool nulSeparated = false;          // the list's names end in NUL bytes instead of line feeds
  Shard shard;
  bool ignoreOrientation = false;     // keep the pixels as stored, however the file says to show them
  bool ignoreColourProfile = false;   // keep the samples as stored, whatever the file says of their colours
};

struct BatchChoice {
  Product product = Product::kRingFile;
  InputChoice inputs;
  OutputChoice output;
  TextChoice text;
  int32_t jobs = 1;           // pictures read and written at once
  bool skipExisting = false;  // leave a picture whose output file is already there
  uint64_t maxMemory = 0;     // the budget of the run's decodes; 0: what the machine can give now
  // Seconds a plug-in may show no progress before its decode is stopped.
  int32_t decodeTimeout = kDefaultDecodeTimeout;
};

// The most pictures a run works on at once: one registered temporary each (files/temporaries.cpp) at the most.
inline constexpr int32_t kMaxJobs = 256;

// Reads each picture (plug-in formats in decoding processes of the run's own, one a job, within the memory budget) and
// writes its ring file, text picture or HTML page.
int RunBatch(const BatchChoice& choice);

// Draws the contact sheet of a ring file ("-": standard input) into a PNG file (`sheet`, "-" for standard output,
// or the ring's name with .png added).
int RunPreview(const std::string& ring, const std::string& sheet);

// Prints the plug-in list and the open filter; with `verbose` also the folders searched and the files passed over.
int RunPlugins(bool verbose);

}  // namespace quoddle::cli
