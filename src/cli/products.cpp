// The products of the batch commands: the ring set, the text picture (plain or in ANSI colour), the HTML page and
// the terminal picture.
#include "cli/products.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "cli/show_output.h"
#include "input/file_bytes.h"
#include "input/picture_stream.h"
#include "ring/ring_builder.h"
#include "textpic/ansi_text.h"
#include "textpic/html_picture.h"
#include "textpic/terminal_cells.h"
#include "textpic/terminal_text.h"
#include "textpic/text_file.h"
#include "textpic/text_picture.h"

namespace quoddle::cli {

namespace {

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

constexpr const char* kTerminalPicture = "a terminal picture";

bool IsTerminal(const OutputFile& target) { return target.stream >= 0 && ::isatty(target.stream) == 1; }

}  // namespace

ProductMaker::ProductMaker(Product product, const TextChoice& text)
    : product_(product), text_(text), table_(text.invert ? InvertGrayChars(MakeGrayChars()) : MakeGrayChars()) {}

const char* ExtensionOf(Product product) {
  switch (product) {
    case Product::kRingFile: return ".rin";
    case Product::kTextPicture: return ".txt";
    case Product::kHtmlPage: return ".html";
    case Product::kTerminalPicture: return "";
  }
  return "";
}

void RefuseBinaryOnTerminal(const OutputFile& target, const char* what) {
  if (!IsTerminal(target)) return;
  throw OutputError(OutputError::kRefused, target.path,
                    "it is a terminal, and " + std::string(what) + " is binary: redirect standard output or use -o FILE");
}

void ProductMaker::Check(const OutputFile& target) const {
  if (product_ == Product::kRingFile) RefuseBinaryOnTerminal(target, "a ring file");
  if (product_ == Product::kTerminalPicture) KeepTerminalUncoloured(target, text_.terminal.style);
  CheckOutput(target);
}

MadeOutput ProductMaker::TextOutput(const TextPicture& text, const std::string& name, bool standardInput,
                                    const OutputFile& target) const {
  MadeOutput made;
  const bool coloured = text_.colour == ColourChoice::kAlways || (text_.colour == ColourChoice::kAuto && IsTerminal(target));
  if (product_ == Product::kTextPicture) {
    made.bytes = coloured ? MakeAnsiText(text, text_.lineEnd) : JoinLines(text.lines, text_.lineEnd);
    return made;
  }
  // The page is titled with the picture's file name, as the window titles it.
  const std::string title = standardInput ? "standard input" : std::filesystem::path(name).filename().string();
  const HtmlStyle style{text_.colour != ColourChoice::kNever, text_.invert, text_.fill};
  made.bytes = MakeHtmlPage(title, text, style);
  return made;
}

MadeOutput ProductMaker::ReadAndMake(const PictureInput& input, PluginDecoding* decoding, const PictureReading& reading,
                                     const OutputFile& target) const {
  const PictureFile file =
      input.standardInput ? PictureFile::FromStream(STDIN_FILENO, input.name) : PictureFile(input.name);
  if (product_ == Product::kRingFile) {
    MadeOutput made;
    made.ring = std::make_unique<RingData>();
    RingSetRows builder(*made.ring);
    MakingRows rows(builder, input.name, "a ring set");
    ReadPictureRows(file, decoding, rows, reading);
    return made;
  }
  if (product_ == Product::kTerminalPicture) {
    TerminalCells cells(FitOf(text_.terminal));  // keeps only the rows it samples
    MakingRows rows(cells, input.name, kTerminalPicture);
    ReadPictureRows(file, decoding, rows, reading);
    return TerminalOutput(cells, input.name, input.standardInput);
  }
  // Only the rows under the cells' centres are kept.
  TextCells cells(text_.layout);
  MakingRows rows(cells, input.name, "a text picture");
  ReadPictureRows(file, decoding, rows, reading);
  return TextOutput(TextPictureOf(std::move(cells.cells()), table_), input.name, input.standardInput, target);
}

MadeOutput ProductMaker::TerminalOutput(TerminalCells& cells, const std::string& name, bool standardInput) const {
  MadeOutput made;
  made.bytes = HeadingOf(text_.terminal, name, standardInput) + MakeTerminalText(cells.halves(), text_.terminal.style);
  return made;
}

FileIdentity ProductMaker::Write(const MadeOutput& made, const OutputFile& target) const {
  if (made.ring) return WriteInPlace(target, *made.ring);  // the ring file's own write: in place, never truncating
  return WriteTextFile(target, made.bytes);
}

}  // namespace quoddle::cli
