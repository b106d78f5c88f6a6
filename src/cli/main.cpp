// quoddle-cli: parses the command line and hands over to one function per command.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <new>

#include "cli/commands.h"
#include "cli/report.h"
#include "files/temporaries.h"
#include "input/plugin_guard.h"

// The function try block also covers building the command line, so no exception leaves main unreported.
int main(int argc, char** argv) try {
  using namespace quoddle::cli;
  // A plug-in's crash or exit() ends the process at once: the temporaries of outputs being written go first.
  quoddle::SetFatalSignalCleanup(&quoddle::RemoveTemporaries);
  CLI::App app("Quoddle: ring sets and text pictures of picture files.", "quoddle-cli");
  app.require_subcommand(1);

  std::vector<std::string> pictures;
  OutputChoice output;
  const auto addBatch = [&](const char* name, const char* description, const char* extension) {
    CLI::App* command = app.add_subcommand(name, description);
    command->add_option("PICTURE", pictures, "picture files to read")->required();
    CLI::Option* file =
        command->add_option("-o,--output", output.file, std::string("output file (one picture only)"));
    command->add_option("-d,--directory", output.folder,
                        std::string("folder for the outputs, each named after its picture with .") + extension)
        ->excludes(file);
    return command;
  };
  CLI::App* ring = addBatch("ring", "write the ring set of each picture (191,620 bytes, .rin)", "rin");
  CLI::App* text = addBatch("text", "write the text picture of each picture (80 characters a line, .txt)", "txt");
  addBatch("html", "write the text picture of each picture as a coloured HTML page (.html)", "html");
  std::string ringFile;
  std::string sheet;
  CLI::App* preview = app.add_subcommand("preview", "draw the 33 renditions of a ring file as a PNG contact sheet");
  preview->add_option("RING", ringFile, "ring file to read (its first 191,620 bytes)")->required();
  preview->add_option("-o,--output", sheet, "PNG file to write (default: the ring's name with .png added)");
  bool verbose = false;
  CLI::App* plugins = app.add_subcommand("plugins", "list the picture-reader plug-ins and the open filter");
  plugins->add_flag("-v,--verbose", verbose, "also list the folders searched and the files passed over");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? kExitDone : kExitUsage;
  }
  if (!output.file.empty() && pictures.size() > 1) {
    (void)std::fprintf(stderr, "quoddle-cli: -o names one output file; use -d for %zu pictures\n", pictures.size());
    return kExitUsage;
  }

  try {
    if (*plugins) return RunPlugins(verbose);
    if (*preview) return RunPreview(ringFile, sheet);
    const Product product = *ring ? Product::kRingFile : *text ? Product::kTextPicture : Product::kHtmlPage;
    return RunBatch(product, pictures, output);
  } catch (const std::bad_alloc&) {
    Report("not enough memory");
  } catch (const std::exception& error) {
    Report(error.what());
  }
  return kExitFailed;
} catch (...) {
  (void)std::fputs("quoddle-cli: cannot start\n", stderr);
  return quoddle::cli::kExitFailed;
}
