// The command line on CLI11: one subcommand per command, each --help ending with where its output goes, the exit
// statuses and an example; option values checked as they are parsed, and the combinations after.
#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "cli/standard_output.h"
#include "decoding/memory_budget.h"
#include "threads/processors.h"

namespace quoddle::cli {

namespace {

// Parse refuses a first word that is not in this table before CLI11 sees it, so a subcommand added
// in the constructor must be added here too, and to the message in Parse that lists the commands.
constexpr const char* kCommands[] = {"ring", "text", "html", "show", "preview", "plugins"};

constexpr const char* kExitStatus =
    "Exit status: 0 when every picture was done, 1 when any failed (one line on stderr for each), 2 for a usage\n"
    "error.\n";

constexpr const char* kManyPictures =
    "Many pictures: -j N works on N at once (default: the processors this process may use), each output the same\n"
    "as with -j 1. --files-from FILE reads more names from FILE (\"-\": standard input), one a line or, with -0,\n"
    "each ended by a NUL byte. --shard K/N takes the K-th of every N names, for the tasks of an array job.\n"
    "--skip-existing leaves a picture whose output file is already there, to resume a run. A terminal on stderr\n"
    "shows a progress bar.\n";

// Each part ends in its own line feed, so the single "\n" between two parts leaves a blank line in
// the help.
std::string Footer(const char* outputs, const char* example) {
  return std::string("\n") + outputs + "\n" + kManyPictures + "\n" + kExitStatus + "\nExample:\n" + example;
}

// The ring file's size is plain text here, in the description of ring and in the help of RING. A
// change of the format has to reach each of them by hand.
std::string RingFooter() {
  return Footer(
      "Output: each picture's ring file (191,620 bytes) beside the picture, named after it with .rin; with -d DIR in\n"
      "DIR, which is made when missing; with -o FILE in FILE (one picture). A ring file is written in place, so a\n"
      "longer file keeps its tail. PICTURE \"-\" reads standard input and needs -o; -o - writes standard output,\n"
      "which may not be a terminal.\n",
      "  quoddle-cli ring photos/*.jpg -d rings/\n");
}

std::string TextFooter() {
  return Footer(
      "Output: each picture's text picture beside the picture, named after it with .txt; with -d DIR in DIR, which is\n"
      "made when missing; with -o FILE in FILE (one picture). PICTURE \"-\" reads standard input and writes standard\n"
      "output; -o - writes every picture's text picture to standard output, one after another. By default the lines\n"
      "are 80 characters of square cells ending in CR LF, as the window saves them; --cell-aspect 2 suits a terminal.\n"
      "--color=auto colours the characters when the output is a terminal; coloured text is not a text picture file.\n",
      "  quoddle-cli text photo.jpg -o - --columns 100 --cell-aspect 2 --eol=lf\n");
}

std::string HtmlFooter() {
  return Footer(
      "Output: each picture's HTML page beside the picture, named after it with .html; with -d DIR in DIR, which is\n"
      "made when missing; with -o FILE in FILE (one picture). PICTURE \"-\" reads standard input and writes standard\n"
      "output; -o - writes standard output (one picture). The page's cells are square, so it has its picture's\n"
      "proportions; the text in its <pre> is the text picture with the same options, each line ending in LF.\n"
      "--color=never draws every character in the page's text colour.\n",
      "  quoddle-cli html photo.jpg --columns 160 --fill -o mosaic.html\n");
}

// Built without Footer, because preview handles one ring file and has none of the options that the
// paragraph on many pictures describes.
std::string PreviewFooter() {
  return std::string(
      "\nOutput: the contact sheet as a PNG file named after the ring file with .png added (photo.rin.png); -o FILE\n"
      "names it. RING \"-\" reads standard input and needs -o; -o - writes standard output, which may not be a\n"
      "terminal.\n\n") + kExitStatus + "\nExample:\n  quoddle-cli preview photo.rin -o sheet.png\n";
}

// Usage errors found after CLI11's parse are told as CLI11 tells its own.
int UsageError(const std::string& message) {
  (void)std::fprintf(stderr, "quoddle-cli: %s\nRun with --help for more information.\n", message.c_str());
  return kExitUsage;
}

}  // namespace

// Wraps a yes-or-no test as a CLI11 validator, for which an empty string means accepted and any
// other is the error shown. The text is left unchanged, since Parse reads it again later. The
// empty second argument adds no validator description to the help. As `valid` is a plain function
// pointer, the lambdas passed in cannot capture anything.
CLI::Validator Checked(const std::string& description, bool (*valid)(const std::string&)) {
  return CLI::Validator(
      [description, valid](std::string& text) { return valid(text) ? std::string() : description + ", not " + text; },
      "");
}

// Reads a plain decimal into whole millionths without floating point, so the limits are compared
// exactly. For "2.05", whole is 2; the digit 0 brings scale to 100,000 and adds nothing, the digit
// 5 brings it to 10,000 and adds 50,000. Signs, exponents and spaces are refused, because they
// stop the digit loops before the end of the text.
std::optional<int64_t> ParseCellAspect(std::string_view text) {
  int64_t whole = 0, fraction = 0, scale = 1'000'000;
  size_t at = 0, digits = 0;
  // At most three digits are read before the point, which keeps the product below small. A fourth
  // stops the loop and fails the end check, so "0010" is refused although its value is 10.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3; ++at, ++digits) {
    whole = whole * 10 + (text[at] - '0');
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    for (size_t places = 0; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++places, ++digits) {
      // After six places scale is down to 1, so a seventh digit would be lost; it is refused
      // instead of being dropped.
      if (places == 6) return std::nullopt;
      scale /= 10;
      fraction += (text[at] - '0') * scale;
    }
  }
  // The digits on both sides of the point are counted together: ".5" and "2." pass, while "." and
  // the empty text do not.
  if (digits == 0 || at != text.size()) return std::nullopt;
  const int64_t millionths = whole * kSquareCell + fraction;
  if (millionths < kMinCellAspect || millionths > kMaxCellAspect) return std::nullopt;
  return millionths;
}

// Reads K/N with nothing before, between or after the parts. from_chars skips no spaces and takes
// no plus sign, so " 1/4" and "+1/4" are refused as well.
std::optional<Shard> ParseShard(std::string_view text) {
  Shard shard;
  const char* end = text.data() + text.size();
  auto [slash, failed] = std::from_chars(text.data(), end, shard.index);
  // `slash` is the first character after the number. It is compared with the end before it is
  // read, as in "3", where nothing follows.
  if (failed != std::errc() || slash == end || *slash != '/') return std::nullopt;
  auto [last, failedCount] = std::from_chars(slash + 1, end, shard.count);
  if (failedCount != std::errc() || last != end) return std::nullopt;
  // With K at least 1 and no more than N, N is at least 1 too. ShardPositions relies on both: it
  // starts at K − 1 and steps by N.
  if (shard.index < 1 || shard.index > shard.count || shard.count > 1'000'000'000) return std::nullopt;
  return shard;
}

// The options are bound to members by reference and CLI11 writes into them during the parse, so
// this object has to stay at the same address from here until Parse is done.
CommandLine::CommandLine() : app_("Quoddle: ring sets and text pictures of picture files.", "quoddle-cli") {
  app_.set_version_flag("--version", "quoddle-cli " QUODDLE_VERSION, "print the version and exit");
  // Also before the command, as in `quoddle-cli --ignore-orientation text photo.jpg`; each batch command takes it too.
  globalOrientation_ = app_.add_flag("--ignore-orientation", batch_.inputs.ignoreOrientation,
                                     "ring, text, html: keep the pixels as the file stores them");
  // The option is kept so that Parse can tell whether it was given and refuse it for preview and
  // plugins.
  globalColour_ = app_.add_flag("--ignore-color-profile", batch_.inputs.ignoreColourProfile,
                                "ring, text, html: keep the samples as the file stores them, not converted into sRGB");
  app_.require_subcommand(1);
  app_.footer("\nRun quoddle-cli COMMAND --help for a command's options; man quoddle-cli tells all.\n\n" +
              std::string(kExitStatus));
  // CLI11 leaves a variable alone when its option is not given, so this value stands as the
  // default of -j.
  batch_.jobs = UsableProcessors(kMaxJobs);
  ring_command_ = AddBatch(Product::kRingFile, "ring",
                           "write the ring set of each picture (191,620 bytes, .rin)", RingFooter());
  text_command_ = AddBatch(Product::kTextPicture, "text",
                           "write the text picture of each picture (80 characters a line, .txt)", TextFooter());
  html_command_ = AddBatch(Product::kHtmlPage, "html",
                           "write the text picture of each picture as a coloured HTML page (.html)",
                           HtmlFooter());
  show_command_ = AddShow();
  preview_command_ =
      app_.add_subcommand("preview", "draw the 33 renditions of a ring file as a PNG contact sheet");
  preview_command_->add_option("RING", ring_, "ring file to read (its first 191,620 bytes); - for standard input")
      ->type_name("")
      ->required();
  preview_command_->add_option("-o,--output", sheet_,
                               "PNG file to write (default: the ring's name with .png added); - for standard output")
      ->type_name("FILE");
  preview_command_->footer(PreviewFooter());
  plugins_command_ = app_.add_subcommand("plugins", "list the picture-reader plug-ins and the open filter");
  plugins_command_->add_flag("-v,--verbose", verbose_, "also list the folders searched and the files passed over");
  plugins_command_->footer("\nOutput: the listing, on standard output.\n\nExit status: 0, or 1 when the listing "
                           "cannot be written.\n\nExample:\n  quoddle-cli plugins --verbose\n");
}

// Sets the same field as the flag before the command, so either position has the same effect.
void CommandLine::AddColourFlag(CLI::App& command) {
  command.add_flag("--ignore-color-profile", batch_.inputs.ignoreColourProfile,
                   "keep the samples as the file stores them, not converted into sRGB as its colour profile says");
}

// Every batch command binds its options to the same batch_ fields and text members. They cannot
// collide, because exactly one subcommand is accepted in a run.
CLI::App* CommandLine::AddBatch(Product product, const char* name, const char* description,
                                const std::string& footer) {
  CLI::App* command = app_.add_subcommand(name, description);
  // Not marked as required, since the names may all come from --files-from; Contradiction refuses
  // a command line that has neither.
  command->add_option("PICTURE", batch_.inputs.pictures, "picture files to read; - for standard input")
      ->type_name("");
  // Kept so that -d can exclude it: CLI11 refuses the two together, whichever comes first.
  CLI::Option* file = command->add_option("-o,--output", batch_.output.file,
                                          "output file (one picture only); - for standard output")
                            ->type_name("FILE");
  command->add_option("-d,--directory", batch_.output.folder,
                      "folder for the outputs, each named after its picture (made when missing)")
      ->type_name("DIR")
      ->excludes(file);
  command->add_option("-j,--jobs", batch_.jobs, "pictures to work on at once (default: the processors available)")
      ->type_name("N")
      ->check(CLI::Range(1, kMaxJobs));
  CLI::Option* list =
      command->add_option("--files-from", batch_.inputs.list, "read more picture names from FILE (- for stdin)")
          ->type_name("FILE");
  command->add_flag("-0,--null", batch_.inputs.nulSeparated, "the names in --files-from end in NUL bytes")
      ->needs(list);
  // The value stays text in shard_. The validator refuses a bad one during the parse, with its own
  // message, and Parse converts the text afterwards with the same function. --max-memory and
  // --cell-aspect work the same way.
  command->add_option("--shard", shard_, "take the K-th of every N pictures (K from 1 to N)")
      ->type_name("K/N")
      ->check(Checked("--shard takes K/N with 1 <= K <= N",
                      [](const std::string& text) { return ParseShard(text).has_value(); }));
  command->add_flag("--skip-existing", batch_.skipExisting, "leave a picture whose output file exists");
  command->add_flag("--ignore-orientation", batch_.inputs.ignoreOrientation,
                    "keep the pixels as the file stores them, not turned upright as its orientation says");
  AddColourFlag(*command);
  command
      ->add_option("--max-memory", maxMemory_,
                   "the memory the run's decodes may hold at once (900M, 2G; default: what the machine can give)")
      ->type_name("SIZE")
      ->check(Checked("--max-memory takes a size such as 900M or 2G",
                      [](const std::string& text) { return ParseSize(text).has_value(); }));
  command
      ->add_option("--decode-timeout", batch_.decodeTimeout,
                   "stop a picture's decode when its plug-in shows no progress for SECONDS (default 60)")
      ->type_name("SECONDS")
      ->check(CLI::Range(1, kMaxDecodeTimeout));
  // A ring file has no lines, cells or characters, so ring gets none of these options and CLI11
  // refuses them there as unknown.
  if (product != Product::kRingFile) AddTextOptions(*command, product);
  command->footer(footer);
  return command;
}

void CommandLine::AddTextOptions(CLI::App& command, Product product) {
  command.add_option("--columns", batch_.text.layout.columns, "characters a line (default 80)")
      ->type_name("N")
      ->check(CLI::Range(1, kMaxTextColumns));
  command
      .add_option("--cell-aspect", aspect_,
                  "a cell's height over its width (default 1, square; about 2 for a terminal)")
      ->type_name("R")
      ->check(Checked("--cell-aspect takes a decimal number from 0.1 to 10 with at most six places",
                      [](const std::string& text) { return ParseCellAspect(text).has_value(); }));
  command.add_flag("--invert", batch_.text.invert, "light text on a dark background");
  // Two spellings of one option. The comparison is case-sensitive, so "Always" is refused.
  command.add_option("--color,--colour", colour_, "auto, always or never (default auto)")
      ->type_name("WHEN")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  // Only a text picture has a choice of line ends, and it has no cell backgrounds to fill; the
  // other products get --fill in place of --eol.
  if (product == Product::kTextPicture) {
    command.add_option("--eol", lineEnd_, "line ends: crlf or lf (default crlf)")
        ->type_name("EOL")
        ->check(CLI::IsMember({"crlf", "lf"}));
  } else {
    command.add_flag("--fill", batch_.text.fill, "each cell's colour as its background: a mosaic of letters");
  }
}

// Returns the first conflict found, or an empty string. It judges only what the command line
// itself shows; limits that depend on how many pictures there are wait for CountContradiction,
// once the list has been read.
std::string CommandLine::Contradiction() const {
  const InputChoice& inputs = batch_.inputs;
  const auto standard = std::count(inputs.pictures.begin(), inputs.pictures.end(), kStandardStream);
  if (standard > 1) return "standard input (-) can be read only once";
  // Both would read the same stream, and whichever came first would use it up.
  if (standard == 1 && inputs.list == kStandardStream) {
    return "standard input cannot be both a picture (-) and the list of --files-from -";
  }
  // A list that turns out to hold no names passes this check, because it has not been read yet.
  if (inputs.pictures.empty() && inputs.list.empty()) return "name at least one PICTURE, or --files-from";
  // Without this refusal OutputFor would send the picture to standard output and pass over the
  // folder.
  if (standard == 1 && !batch_.output.folder.empty()) {
    return "a picture read from standard input has no name to make an output's from: use -o, not -d";
  }
  // A text picture or page of standard input goes to standard output by default; for a ring file,
  // which is binary, that has to be asked for.
  if (standard == 1 && batch_.output.file.empty() && batch_.product == Product::kRingFile) {
    return "name the ring file of standard input's picture with -o FILE (or -o - for standard output)";
  }
  if (batch_.text.fill && batch_.text.colour == ColourChoice::kNever) return "--fill needs colours: not --color=never";
  return {};
}

// Returns −1 when the command line is good and command_ says what to run; any other value is the
// exit status to end with, its message already written.
int CommandLine::Parse(int argc, char** argv) {
  // The first word that is not an option names the command: one CLI11 does not know is named as such.
  for (int i = 1; i < argc; ++i) {
    // The options allowed before the command are all flags, so the first word without a dash
    // cannot be an option's value. One that took a separate value would have it mistaken for the
    // command here.
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-') continue;
    // The search stops at the command, so the picture names after it are not checked against the
    // table.
    if (std::find(std::begin(kCommands), std::end(kCommands), word) != std::end(kCommands)) break;
    return UsageError("unknown command \"" + word + "\"; the commands are ring, text, html, show, preview and plugins");
  }
  try {
    app_.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version are written here rather than by CLI11, so that a failed write is told.
    std::ostringstream shown;
    // CLI11 raises --help and --version as parse errors with status 0 and writes their text to
    // `shown`. A real mistake goes to stderr instead, and its CLI11 code becomes the one usage
    // status.
    const int status = app_.exit(error, shown) == 0 ? kExitDone : kExitUsage;
    StandardOutputText out;
    out.Write(shown.str());
    return out.Finish(status);
  }
  // preview and plugins read no pictures, so the flag would have no effect; it is refused rather
  // than ignored.
  if (*globalOrientation_ && (*plugins_command_ || *preview_command_)) {
    return UsageError("--ignore-orientation is an option of ring, text and html");
  }
  if (*globalColour_ && (*plugins_command_ || *preview_command_)) {
    return UsageError("--ignore-color-profile is an option of ring, text and html");
  }
  if (*plugins_command_) {
    command_ = Command::kPlugins;
    return -1;
  }
  if (*preview_command_) {
    command_ = Command::kPreview;
    // The default sheet name is made from the ring's name, and standard input has none.
    if (ring_ == kStandardStream && sheet_.empty()) {
      return UsageError("name the contact sheet of standard input's ring file with -o FILE (or -o -)");
    }
    return -1;
  }
  command_ = Command::kBatch;
  // plugins and preview have returned above and one subcommand is required, so the last case can
  // only be show.
  batch_.product = *ring_command_   ? Product::kRingFile
                   : *text_command_ ? Product::kTextPicture
                   : *html_command_ ? Product::kHtmlPage
                                    : Product::kTerminalPicture;
  // Empty text means that the option was not given, and the field keeps its default. Other text
  // has passed its validator during the parse, so the optionals dereferenced here hold a value.
  if (!maxMemory_.empty()) batch_.maxMemory = *ParseSize(maxMemory_);
  if (!aspect_.empty()) batch_.text.layout.cellAspect = *ParseCellAspect(aspect_);
  if (!shard_.empty()) batch_.inputs.shard = *ParseShard(shard_);
  // Anything but the two named words means auto, which also covers an option that was not given;
  // --eol falls back to CR LF in the same way.
  batch_.text.colour = colour_ == "always" ? ColourChoice::kAlways
                       : colour_ == "never" ? ColourChoice::kNever
                                            : ColourChoice::kAuto;
  batch_.text.lineEnd = lineEnd_ == "lf" ? LineEnd::kLf : LineEnd::kCrLf;
  // Comes before Contradiction, which then judges the settings as the run will have them.
  if (batch_.product == Product::kTerminalPicture) ResolveShow();
  if (const std::string wrong = Contradiction(); !wrong.empty()) return UsageError(wrong);
  return -1;
}

}  // namespace quoddle::cli
