// The plug-ins' side of reading a picture: what the host hands a decoding (an open picture file), what a decoding tells
// the host, in order (each reader's header, then its rows), and what it ends with.
//
// Two decodings do this: InProcessDecoding calls the plug-ins loaded in this very process (the decoding process runs
// it, and so do the tests and benchmarks), and DecoderProcess has a decoding process of its own do it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "colour/colour_table.h"
#include "picture/picture_rows.h"

namespace quoddle {

// A picture file open for reading, as a decoding takes it.
struct PictureSource {
  std::string name;     // in messages, and to the plug-ins; its extension orders the readers
  int descriptor = -1;  // open for reading: a regular file, or a memory file holding standard input's bytes
  uint64_t size = 0;    // bytes of the file, at least 1
  bool keepStoredColours = false;  // no colour description asked for: the samples as stored
};

// What a reader says of the picture before it decodes any of it.
struct DecodeHeader {
  int32_t width = 0;  // the picture as stored, as its rows will come; 0 × 0 when the reader cannot tell
  int32_t height = 0;
  int32_t orientation = 1;   // how the stored picture is to be turned for display (1 … 8, as EXIF numbers them)
  bool streams = false;      // the rows come as they are decoded, not all at the end
  uint64_t decodeBytes = 0;  // about the most the decode holds at once; 0 when the reader cannot tell
  std::string reader;        // the plug-in's file name ("jpeg.spi"), for messages
  // Converts the rows into sRGB as they come (colour_table.h); none when they are sRGB as stored, when the file
  // describes no colours and when the source keeps the stored colours.
  std::shared_ptr<const ColourTable> colour{};
  std::string colourWarning{};  // why the file's colour description was refused and its samples taken as sRGB, or ""
};

// Where a decoding's pictures go. For each reader that knows the file: Admit with its header, then the rows of its
// picture (PictureRows: Start with the header's sides, Row, Finish). A reader that fails part-way is followed by the
// next reader's Admit and a fresh Start.
class DecodeSink : public PictureRows {
 public:
  // The header of the reader about to decode. Returns the bytes of memory the decode may use (0: no limit), or raises
  // to refuse the picture, which ends the decoding: nothing more is read. `ranOutOf` is 0 the first time; after a
  // decode that ran out of the memory it was admitted with, the same reader asks again with that limit, so that the
  // sink may give more or refuse.
  virtual uint64_t Admit(const DecodeHeader& header, uint64_t ranOutOf) = 0;
};

// How a decoding ended.
struct PluginOutcome {
  bool known = false;                 // some plug-in knew the file's head
  bool delivered = false;             // a picture went through the sink whole
  std::vector<std::string> failures;  // "reader: reason" for each reader that knew the format but failed
};

class PluginDecoding {
 public:
  virtual ~PluginDecoding() = default;

  // Decodes `source` with the import plug-ins that know its head (those whose masks name its extension first, each
  // group in list order), the first to deliver ending it. Raises what the sink raised, or an Error when the decoding
  // itself fails (a decoding process that crashed, for one; it names the plug-in and the call).
  virtual PluginOutcome Decode(const PictureSource& source, DecodeSink& sink) = 0;

  // True when no plug-in was found at all, and `searched` names the folders looked in.
  virtual bool NoPlugins(std::string& searched) = 0;

 protected:
  PluginDecoding() = default;
  PluginDecoding(const PluginDecoding&) = default;
  PluginDecoding& operator=(const PluginDecoding&) = default;
};

}  // namespace quoddle
