// quoddle-cli's command line: the commands, their options and help, and every check that needs no file.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands.h"

namespace quoddle::cli {

enum class Command { kBatch, kPreview, kPlugins };

// "0.1" → 100,000 millionths; nothing unless `text` is a plain decimal (digits and at most one point, at most
// six places after it: "2", "1.85", ".5", "2.") from 0.1 to 10.
std::optional<int64_t> ParseCellAspect(std::string_view text);

// A CLI11 check that lets `valid` text pass and otherwise tells `description` and the text.
CLI::Validator Checked(const std::string& description, bool (*valid)(const std::string&));

// "K/N" with 1 ≤ K ≤ N ≤ 1,000,000,000; nothing otherwise.
std::optional<Shard> ParseShard(std::string_view text);

class CommandLine {
 public:
  CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Parses the arguments. Returns -1 when a command is to run, or the exit status to end with at once: 0 after
  // --help or --version, kExitUsage after a usage error (told on stderr).
  int Parse(int argc, char** argv);

  Command command() const { return command_; }
  const BatchChoice& batch() const { return batch_; }
  const std::string& ring() const { return ring_; }
  const std::string& sheet() const { return sheet_; }
  bool verbose() const { return verbose_; }

 private:
  CLI::App* AddBatch(Product product, const char* name, const char* description, const std::string& footer);
  void AddTextOptions(CLI::App& command, Product product);
  // --ignore-color-profile, on a command that reads pictures.
  void AddColourFlag(CLI::App& command);
  // The show command (show_command_line.cpp), and its fit and style from its options, the terminal on standard
  // output and the environment.
  CLI::App* AddShow();
  void ResolveShow();
  // The checks across options; "" or the usage error.
  std::string Contradiction() const;

  CLI::App app_;
  CLI::App* ring_command_ = nullptr;
  CLI::App* text_command_ = nullptr;
  CLI::App* html_command_ = nullptr;
  CLI::App* show_command_ = nullptr;
  CLI::App* preview_command_ = nullptr;
  CLI::App* plugins_command_ = nullptr;
  CLI::Option* globalOrientation_ = nullptr;  // --ignore-orientation before the command
  CLI::Option* globalColour_ = nullptr;       // --ignore-color-profile before the command

  Command command_ = Command::kBatch;
  BatchChoice batch_;
  std::string aspect_;  // as typed; turned into batch_.text.layout after the parse
  std::string shard_;
  std::string maxMemory_;  // as typed
  std::string colour_ = "auto";
  std::string lineEnd_ = "crlf";
  int32_t showColumns_ = 0;  // show's --columns; 0 when not given
  std::string symbols_;      // show's --symbols; empty for the locale's choice
  std::string background_ = "dark";
  std::string ring_;
  std::string sheet_;
  bool verbose_ = false;
};

}  // namespace quoddle::cli
