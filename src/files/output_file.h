// Writing the program's outputs, so that nothing the user had is lost.
//
// Every output is refused at once, before anything is opened for writing, when it is not a regular file (a
// folder, a named pipe, a device), when it is one of the run's inputs or earlier outputs (RunFiles), or when the
// program made its name and that name is a symbolic link. Then:
// - ReplaceFile writes a whole new file: into a temporary beside it (flushed to the disk when it replaces an older
//   file), then renamed over the old name. Readers see the old file or the new one, never part of either;
//   concurrent writers each leave one whole file; on any failure the old file is untouched and the temporary is
//   gone. The new file keeps the old one's permission bits, its group and setgid bit where the user may keep them
//   (a member of the group), and its owner and setuid bit where the process may set them (as root).
// - WriteInPlace writes a block at the start of the file without truncating it, so a longer file keeps its tail.
//   A file it created is removed again when the write fails; an existing file gets its old first bytes back.
// A stream (standard output) has no old content to keep: both writers write their bytes straight into it, and a
// failure part-way leaves there what was written before it, as with any program writing to a pipe.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "files/file_identity.h"
#include "files/output_error.h"
#include "files/run_files.h"

namespace quoddle {

// How an output's name came about.
enum class OutputNaming {
  kChosen,  // the user named it (-o, a save dialog): a symbolic link is followed, as in every program
  kMade,    // the program made it from a picture's name: it is never written through a symbolic link
};

struct OutputFile {
  std::string path;  // the file; for a stream, only the name messages give it
  OutputNaming naming = OutputNaming::kChosen;
  const RunFiles* run = nullptr;  // when given, the files the output may not land on
  int stream = -1;  // when ≥ 0, an open descriptor written as it is (standard output) instead of the file `path`
};

// Standard output as an output, named "-" in messages, as the user names it on a command line.
inline OutputFile StandardOutput(const RunFiles* run = nullptr) { return {"-", OutputNaming::kChosen, run, 1}; }

// Refuses the output as the writers would, before any work is done for it: raises OutputError when it is a folder,
// a pipe or a device, one of the run's files, or a made name's symbolic link. The writers check again as they write.
// A stream may be anything open for writing (a pipe, a terminal, a file the shell opened); it is refused only when
// it is closed or is one of the run's files.
void CheckOutput(const OutputFile& output);

// Writes what `fill` writes to the open descriptor it is given; `fill` returns "" or the reason it failed.
// Returns the file written. Raises OutputError.
using FillFile = std::function<std::string(int descriptor)>;
FileIdentity ReplaceFile(const OutputFile& output, const FillFile& fill);
FileIdentity ReplaceFile(const OutputFile& output, std::string_view bytes);

// Writes `bytes` at offset 0, creating a missing file (mode 0666 less the umask). Raises OutputError.
FileIdentity WriteInPlace(const OutputFile& output, std::span<const uint8_t> bytes);

}  // namespace quoddle
