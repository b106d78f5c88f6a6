// The ring and text commands: one picture at a time, each failure one line on stderr, a progress line on a terminal.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <system_error>

#include "cli/commands.h"
#include "input/spi_bitmap.h"
#include "input/spis.h"
#include "ring/ring_file.h"
#include "ring/ring_set.h"
#include "textpic/gray_chars.h"
#include "textpic/html_picture.h"
#include "textpic/text_file.h"
#include "textpic/text_picture.h"

namespace quoddle::cli {

namespace {

namespace fs = std::filesystem;

// One line on stderr that the next line overwrites; only on a terminal and only for several pictures.
class ProgressLine {
 public:
  explicit ProgressLine(size_t total) : total_(total), shown_(total > 1 && ::isatty(STDERR_FILENO) == 1) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { Clear(); }

  void Show(size_t index, const std::string& picture) {
    if (shown_) (void)std::fprintf(stderr, "\r\x1b[K[%zu/%zu] %s", index + 1, total_, picture.c_str());
  }
  void Clear() {
    if (shown_) (void)std::fprintf(stderr, "\r\x1b[K");
  }

 private:
  size_t total_;
  bool shown_;
};

// The output path of `picture`: the -o file, or the picture's name with `extension` in the -d folder or beside it.
std::string OutputPath(const std::string& picture, const OutputChoice& output, const char* extension) {
  if (!output.file.empty()) return output.file;
  fs::path path = fs::path(picture).filename().replace_extension(extension);
  if (!output.folder.empty()) return (fs::path(output.folder) / path).string();
  return (fs::path(picture).parent_path() / path).string();
}

// A path to compare outputs and pictures by: the same file reached two ways compares equal.
std::string Identity(const std::string& path) {
  std::error_code error;
  const fs::path full = fs::weakly_canonical(path, error);
  return error ? fs::absolute(path, error).lexically_normal().string() : full.string();
}

void WriteRing(const Picture& picture, const std::string& name, const std::string& target) {
  if (picture.empty()) throw Error("cannot make a ring set of \"" + name + "\": the picture is empty");
  const auto ring = std::make_unique<RingData>();
  BuildRingSet(picture, *ring);
  const RingFileOutcome outcome = WriteRingFile(target, *ring);
  switch (outcome.result) {
    case RingFileResult::kWritten: return;
    case RingFileResult::kNotOpened: throw IoError("cannot open \"" + target + "\": " + outcome.reason);
    case RingFileResult::kWriteFailed: throw IoError("cannot write \"" + target + "\": " + outcome.reason);
  }
}

void WriteText(const Picture& picture, const std::string& name, const std::string& target) {
  if (picture.empty()) throw Error("cannot make a text picture of \"" + name + "\": the picture is empty");
  Picture work;
  SaveTextLines(target, MakeTextLines(picture, MakeGrayChars(), work));
}

// The HTML page is titled with the picture's file name, as the window titles it.
void WriteHtml(const Picture& picture, const std::string& name, const std::string& target) {
  if (picture.empty()) throw Error("cannot make a text picture of \"" + name + "\": the picture is empty");
  Picture cells;
  const std::vector<std::string> lines = MakeTextLines(picture, MakeGrayChars(), cells);
  WriteTextFile(target, MakeHtmlPage(fs::path(name).filename().string(), cells, lines));
}

const char* ExtensionOf(Product product) {
  switch (product) {
    case Product::kRingFile: return ".rin";
    case Product::kTextPicture: return ".txt";
    case Product::kHtmlPage: return ".html";
  }
  return "";
}

}  // namespace

int RunBatch(Product product, const std::vector<std::string>& pictures, const OutputChoice& output) {
  const TSPIs plugins;
  const char* extension = ExtensionOf(product);
  std::map<std::string, std::string> written;  // output identity → the picture it was made from
  ProgressLine progress(pictures.size());
  int status = kExitDone;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string& name = pictures[i];
    progress.Show(i, name);
    try {
      const std::string target = OutputPath(name, output, extension);
      const std::string targetId = Identity(target);
      // Nothing is lost to a name clash: a picture is never overwritten by its own output, and no output by a
      // later one of the same run.
      if (targetId == Identity(name)) {
        throw Error("will not write \"" + target + "\": it is the picture itself");
      }
      if (const auto earlier = written.find(targetId); earlier != written.end()) {
        throw Error("will not write \"" + target + "\": it already holds the output of \"" + earlier->second +
                    "\"");
      }
      TSPIBitmap picture;
      picture.LoadFromFile(name);
      switch (product) {
        case Product::kRingFile: WriteRing(picture, name, target); break;
        case Product::kTextPicture: WriteText(picture, name, target); break;
        case Product::kHtmlPage: WriteHtml(picture, name, target); break;
      }
      written.emplace(targetId, name);
    } catch (const std::bad_alloc&) {
      progress.Clear();
      (void)std::fprintf(stderr, "quoddle-cli: \"%s\": not enough memory\n", name.c_str());
      status = kExitFailed;
    } catch (const Error& failure) {
      progress.Clear();
      (void)std::fprintf(stderr, "quoddle-cli: %s\n", failure.what());
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace quoddle::cli
