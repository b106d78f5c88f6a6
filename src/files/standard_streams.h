// Standard input, output and error as the program finds them at start: a descriptor among 0, 1 and 2 that is
// closed would otherwise go to the next file the program opens, and that file would take the messages (an output
// opened as descriptor 2) or be read as standard input.
#pragma once

namespace quoddle {

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed, opened the other way round (standard input for
// writing, standard output and error for reading), so that every read or write on it still fails with EBADF as on
// the closed descriptor: `-` is not read as an empty picture, `-o -` is not a write that seems done, and a message
// to a closed standard error is dropped. Returns false when a descriptor cannot be filled (no /dev/null); the
// program must then end before it opens any file. Call it first thing in main, before any file is opened.
bool FillClosedStandardStreams() noexcept;

}  // namespace quoddle
