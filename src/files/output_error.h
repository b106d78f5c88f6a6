// The one failure of every output: refused before anything was touched, not opened or created, or not written.
#pragma once

#include <string>

#include "base/error.h"

namespace quoddle {

class OutputError : public IoError {
 public:
  enum Stage {
    kRefused,     // the file was left alone on purpose: it is an input, a link, a folder, …
    kNotCreated,  // the new file's temporary could not be created beside it
    kNotOpened,   // the file could not be opened for writing
    kNotWritten,  // writing, flushing, closing or renaming failed; the old file is as it was
  };
  OutputError(Stage stage, const std::string& path, const std::string& reason)
      : IoError(Verb(stage) + " \"" + path + "\": " + reason), stage_(stage), reason_(reason) {}

  Stage stage() const noexcept { return stage_; }
  // The reason alone, without the file's name.
  const std::string& reason() const noexcept { return reason_; }

 private:
  static std::string Verb(Stage stage) {
    switch (stage) {
      case kRefused: return "will not write";
      case kNotCreated: return "cannot create";
      case kNotOpened: return "cannot open";
      case kNotWritten: return "cannot write";
    }
    return "cannot write";
  }
  Stage stage_;
  std::string reason_;
};

}  // namespace quoddle
