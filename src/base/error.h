// The engine's exception tree: every message says which file (where there is one) and why.
#pragma once

#include <stdexcept>
#include <string>

namespace quoddle {

// Base of every failure the engine reports to the window or the batch tool.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A picture file or block whose bytes cannot be read as a picture.
class FormatError : public Error {
 public:
  using Error::Error;
};

// A plug-in library that failed to load or to deliver.
class PluginError : public Error {
 public:
  using Error::Error;
};

// A file that could not be opened, read, written or closed.
class IoError : public Error {
 public:
  using Error::Error;
};

// An arithmetic operation with no result, such as a division by a new side of 0.
class ArithmeticError : public Error {
 public:
  using Error::Error;
};

}  // namespace quoddle
