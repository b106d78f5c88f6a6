// The ring and text commands: one picture at a time, each failure one line on stderr, a progress line on a terminal.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>

#include "cli/commands.h"
#include "cli/report.h"
#include "files/output_file.h"
#include "files/run_files.h"
#include "input/picture_stream.h"
#include "input/row_pipeline.h"
#include "input/spis.h"
#include "picture/printable_text.h"
#include "ring/ring_builder.h"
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
    if (shown_) (void)std::fprintf(stderr, "\r\x1b[K[%zu/%zu] %s", index + 1, total_, PrintableName(picture).c_str());
  }
  void Clear() {
    if (shown_) (void)std::fprintf(stderr, "\r\x1b[K");
  }

 private:
  size_t total_;
  bool shown_;
};

// Where the output of `picture` goes: the -o file as the user named it, or a name made from the picture's, with
// `extension`, in the -d folder or beside the picture.
OutputFile OutputFor(const std::string& picture, const OutputChoice& output, const char* extension,
                     const RunFiles& run) {
  if (!output.file.empty()) return {output.file, OutputNaming::kChosen, &run};
  fs::path path = fs::path(picture).filename().replace_extension(extension);
  if (!output.folder.empty()) return {(fs::path(output.folder) / path).string(), OutputNaming::kMade, &run};
  return {(fs::path(picture).parent_path() / path).string(), OutputNaming::kMade, &run};
}

// Hands a picture's rows, as they are read, to the engine's work (`product`, "a ring set"), telling a refusal of the
// work (a limit, an empty picture) with the picture's name.
class MakingRows final : public PictureRows {
 public:
  MakingRows(PictureRows& work, const std::string& name, const char* product)
      : work_(work), name_(name), product_(product) {}

  void Start(int32_t width, int32_t height) override {
    if (width == 0 || height == 0) {
      throw Error("cannot make " + std::string(product_) + " of \"" + name_ + "\": the picture is empty");
    }
    try {
      work_.Start(width, height);
    } catch (const Error& failure) {
      throw Error("\"" + name_ + "\": " + failure.what());
    }
  }
  void Row(const uint8_t* pixels) override { work_.Row(pixels); }
  void Finish() override { work_.Finish(); }

 private:
  PictureRows& work_;
  const std::string& name_;
  const char* product_;
};

// The picture is never held whole: the ring set is built from its rows as they are decoded, on the second core.
FileIdentity WriteRing(const std::string& name, const OutputFile& target) {
  const auto ring = std::make_unique<RingData>();
  RingSetRows builder(*ring);
  RowPipeline pipeline(builder);
  MakingRows rows(pipeline, name, "a ring set");
  ReadPictureRows(name, TSPIs::Current(), rows);
  return WriteInPlace(target, *ring);  // the ring file's own write: in place, never truncating
}

// Only the rows under the cells' centres are kept.
TextPicture ReadText(const std::string& name) {
  TextCells cells;
  MakingRows rows(cells, name, "a text picture");
  ReadPictureRows(name, TSPIs::Current(), rows);
  return TextPictureOf(std::move(cells.cells()), MakeGrayChars());
}

FileIdentity WriteText(const std::string& name, const OutputFile& target) {
  return SaveTextLines(target, ReadText(name).lines);
}

// The HTML page is titled with the picture's file name, as the window titles it.
FileIdentity WriteHtml(const std::string& name, const OutputFile& target) {
  const TextPicture text = ReadText(name);
  return WriteTextFile(target, MakeHtmlPage(fs::path(name).filename().string(), text));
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
  RunFiles run;  // every picture, and each output once written: no output may land on one of them
  for (const std::string& name : pictures) run.AddInput(name, "picture");
  ProgressLine progress(pictures.size());
  int status = kExitDone;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string& name = pictures[i];
    progress.Show(i, name);
    try {
      const OutputFile target = OutputFor(name, output, extension, run);
      CheckOutput(target);  // refused before the picture is read
      FileIdentity written;
      switch (product) {
        case Product::kRingFile: written = WriteRing(name, target); break;
        case Product::kTextPicture: written = WriteText(name, target); break;
        case Product::kHtmlPage: written = WriteHtml(name, target); break;
      }
      run.AddOutput(written, target.path, name);
    } catch (const std::bad_alloc&) {
      progress.Clear();
      Report("\"" + name + "\": not enough memory");
      status = kExitFailed;
    } catch (const Error& failure) {
      progress.Clear();
      Report(failure.what());
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace quoddle::cli
