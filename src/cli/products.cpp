// The products of the batch commands: the ring set, the text picture (plain or in ANSI colour), the HTML page and
// the terminal picture.
#include "cli/products.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "cli/show_output.h"
#include "input/picture_stream.h"
#include "input/spis.h"
#include "picture/row_pipeline.h"
#include "ring/ring_builder.h"
#include "textpic/ansi_text.h"
#include "textpic/html_picture.h"
#include "textpic/terminal_cells.h"
#include "textpic/terminal_text.h"
#include "textpic/text_file.h"
#include "textpic/text_picture.h"

namespace quoddle::cli {

namespace {

// Runs the engine's work on a picture; a refusal (a limit, say) is told with the picture's name.
template <typename Work>
auto Making(const Picture& picture, const std::string& name, const char* product, Work&& work) {
  if (picture.empty()) {
    throw Error("cannot make " + std::string(product) + " of \"" + name + "\": the picture is empty");
  }
  try {
    return work();
  } catch (const OutputError&) {
    throw;
  } catch (const Error& failure) {
    throw Error("\"" + name + "\": " + failure.what());
  }
}

// Hands a picture's rows, as they are read, to the engine's work (`product`, "a ring set"), telling a refusal of the
// work (a limit, an empty picture) with the picture's name, as Making does.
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

ProductMaker::ProductMaker(Product product, const TextChoice& text, bool overlap)
    : product_(product),
      text_(text),
      overlap_(overlap),
      table_(text.invert ? InvertGrayChars(MakeGrayChars()) : MakeGrayChars()) {}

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

MadeOutput ProductMaker::Make(const Picture& picture, const std::string& name, bool standardInput,
                              const OutputFile& target) const {
  MadeOutput made;
  if (product_ == Product::kRingFile) {
    made.ring = std::make_unique<RingData>();
    Making(picture, name, "a ring set", [&] { return BuildRingSet(picture, *made.ring); });
    return made;
  }
  if (product_ == Product::kTerminalPicture) {
    TerminalCells cells(FitOf(text_.terminal));
    Making(picture, name, kTerminalPicture, [&] { SendPicture(picture, cells); });
    return TerminalOutput(cells, name, standardInput);
  }
  const TextPicture text =
      Making(picture, name, "a text picture", [&] { return MakeTextPicture(picture, table_, text_.layout); });
  return TextOutput(text, name, standardInput, target);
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

MadeOutput ProductMaker::ReadAndMake(const PictureInput& input, const PictureReading& reading,
                                     const OutputFile& target) const {
  if (input.standardInput) {
    const Picture picture = ReadPicture(input, reading);
    return Make(picture, input.name, input.standardInput, target);
  }
  if (product_ == Product::kRingFile) {
    MadeOutput made;
    made.ring = std::make_unique<RingData>();
    RingSetRows builder(*made.ring);
    // With a core to spare, the ring set is built on it while the reader decodes the next rows.
    std::optional<RowPipeline> pipeline;
    if (overlap_) pipeline.emplace(builder);
    MakingRows rows(pipeline ? static_cast<PictureRows&>(*pipeline) : builder, input.name, "a ring set");
    ReadPictureRows(input.name, TSPIs::Current(), rows, reading);
    return made;
  }
  if (product_ == Product::kTerminalPicture) {
    TerminalCells cells(FitOf(text_.terminal));  // keeps only the rows it samples
    MakingRows rows(cells, input.name, kTerminalPicture);
    ReadPictureRows(input.name, TSPIs::Current(), rows, reading);
    return TerminalOutput(cells, input.name, false);
  }
  // Only the rows under the cells' centres are kept.
  TextCells cells(text_.layout);
  MakingRows rows(cells, input.name, "a text picture");
  ReadPictureRows(input.name, TSPIs::Current(), rows, reading);
  return TextOutput(TextPictureOf(std::move(cells.cells()), table_), input.name, false, target);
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
