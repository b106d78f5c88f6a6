// What the ring, text, html and show commands make of one picture, and how each is written.
#pragma once

#include <memory>
#include <string>

#include "cli/batch_inputs.h"
#include "cli/commands.h"
#include "files/output_file.h"
#include "input/plugin_decoding.h"
#include "input/spi_bitmap.h"
#include "picture/picture.h"
#include "ring/ring_set.h"
#include "textpic/gray_chars.h"
#include "textpic/terminal_cells.h"
#include "textpic/text_picture.h"

namespace quoddle::cli {

// A picture's output, made and waiting to be written.
struct MadeOutput {
  std::unique_ptr<RingData> ring;  // the ring command's
  std::string bytes;               // the text and html commands'
};

// Refuses binary data (`what`: "a ring file", "a PNG picture") for standard output on a terminal, which it would
// fill with control bytes: OutputError naming the output, refused.
void RefuseBinaryOnTerminal(const OutputFile& target, const char* what);

// ".rin", ".txt" or ".html"; "" for the terminal picture, which is never a file.
const char* ExtensionOf(Product product);

class ProductMaker {
 public:
  ProductMaker(Product product, const TextChoice& text);

  // Refuses an output this product may not go to, before the picture is read: binary data (a ring file) to a
  // terminal. Then CheckOutput. For the terminal picture, has a signal that ends the run reset the terminal's
  // colours (KeepTerminalUncoloured).
  void Check(const OutputFile& target) const;

  // The output of `input` (its file, or standard input), read through `decoding` as ReadPictureRows reads it, then made
  // as Make makes it, with the same bytes and the same failures. The ring set and the text picture are made from the
  // rows as the readers decode them, so that the picture is never held whole (the text picture keeps only the rows
  // under its cells' centres); a limit of the product refuses the picture from its header, before any of it is decoded.
  MadeOutput ReadAndMake(const PictureInput& input, PluginDecoding* decoding, const PictureReading& reading,
                         const OutputFile& target) const;

  // Writes it: a ring file in place (WriteInPlace), a text picture or page whole (ReplaceFile); to standard output,
  // every product in one write.
  FileIdentity Write(const MadeOutput& made, const OutputFile& target) const;

 private:
  // The text or html command's output of `text`.
  MadeOutput TextOutput(const TextPicture& text, const std::string& name, bool standardInput,
                        const OutputFile& target) const;
  // The show command's output of `cells`: the heading of a headed run, then the lines.
  MadeOutput TerminalOutput(TerminalCells& cells, const std::string& name, bool standardInput) const;

  Product product_;
  TextChoice text_;
  GrayCharTable table_;
};

}  // namespace quoddle::cli
