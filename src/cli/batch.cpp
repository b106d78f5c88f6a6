// The ring, text, html and show commands: the run planned whole, then its pictures worked on -j at a time, each failure
// one line on stderr, a progress bar on a terminal.
//
// Every output is what -j 1 would write. Outputs of different pictures are independent unless they may land on
// the same file (two pictures named alike in one -d folder, hard links) or all go to standard output; such a
// picture waits for the one before it, as -j 1 would have it: before it starts when they share a file (the
// earlier output decides whether the later is refused), before it writes when they share standard output (the
// pictures keep their order there).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <atomic>
#include <new>

#include "cli/batch_inputs.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/products.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/same_file.h"
#include "threads/work_pool.h"
#include "decoding/decoder_pool.h"
#include "decoding/decoder_server.h"
#include "decoding/memory_budget.h"
#include "files/run_files.h"
#include "input/search_folders.h"
#include "ring/ring_set.h"

namespace quoddle::cli {

namespace {

namespace fs = std::filesystem;

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// One picture's place in the run.
struct Task {
  PictureInput input;
  OutputFile target;
  std::string refusal;  // when set, the output is refused before anything is read (another shard writes it)
  size_t after = kNone;  // an earlier task this one waits for
  bool waitToWrite = false;  // only the write waits (standard output); otherwise the whole task does
};

// Where the output of `input` goes: standard output for -o - (and for standard input's picture without -o), the
// -o file as the user named it, or a name made from the picture's, with `extension`, in the -d folder or beside
// the picture.
OutputFile OutputFor(const PictureInput& input, const OutputChoice& output, const char* extension,
                     const RunFiles& run) {
  if (output.file == kStandardStream || (input.standardInput && output.file.empty())) return StandardOutput(&run);
  if (!output.file.empty()) return {output.file, OutputNaming::kChosen, &run};
  fs::path path = fs::path(input.name).filename().replace_extension(extension);
  if (!output.folder.empty()) return {(fs::path(output.folder) / path).string(), OutputNaming::kMade, &run};
  return {(fs::path(input.name).parent_path() / path).string(), OutputNaming::kMade, &run};
}

// Makes the -d folder and any missing folder above it (mode 0777 less the umask); a folder made meanwhile by
// another task of the same job is fine.
void MakeFolder(const std::string& folder) {
  fs::path made;
  for (const fs::path& part : fs::path(folder)) {
    made /= part;
    if (::mkdir(made.c_str(), 0777) == 0 || errno == EEXIST) continue;
    throw IoError("cannot make the folder \"" + made.string() + "\": " + std::strerror(errno));
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    throw IoError("cannot make the folder \"" + folder + "\": " + std::strerror(ENOTDIR));
  }
}

// Whether --skip-existing leaves the output: a regular file there, and for a ring file one that holds a whole ring
// set (a run stopped part-way through a new ring file leaves a shorter one, which is written again).
bool AlreadyThere(const OutputFile& target, Product product) {
  if (target.stream >= 0) return false;
  struct stat status {};
  const int found = target.naming == OutputNaming::kMade ? ::lstat(target.path.c_str(), &status)
                                                         : ::stat(target.path.c_str(), &status);
  if (found != 0 || !S_ISREG(status.st_mode)) return false;
  return product != Product::kRingFile || static_cast<uint64_t>(status.st_size) >= kRingDataSize;
}

// The tasks of this shard: a wait for each output that may share a file with an earlier one when pictures run at
// once; with several shards, a refusal for an output whose file an earlier picture of another shard may write too
// (the shards do not know each other's results, so the earlier picture keeps the file). Both judge by what the
// files are (FirstOnSameFile), so no spelling of a folder lets two shards write one file.
std::vector<Task> PlanTasks(const std::vector<PictureInput>& inputs, const BatchChoice& choice,
                            const char* extension, const RunFiles& run) {
  const std::vector<size_t> positions = ShardPositions(inputs.size(), choice.inputs.shard);
  std::vector<Task> tasks;
  tasks.reserve(positions.size());
  for (const size_t at : positions) {
    tasks.push_back({inputs[at], OutputFor(inputs[at], choice.output, extension, run), {}, kNone, false});
  }
  if (choice.jobs > 1 && tasks.size() > 1) {
    std::vector<const OutputFile*> targets;
    targets.reserve(tasks.size());
    for (const Task& task : tasks) targets.push_back(&task.target);
    const std::vector<size_t> firsts = FirstOnSameFile(targets);
    std::map<size_t, size_t> last;  // the latest task of each group
    for (size_t i = 0; i < tasks.size(); ++i) {
      const auto [entry, first] = last.try_emplace(firsts[i], i);
      if (first) continue;
      tasks[i].after = entry->second;
      tasks[i].waitToWrite = tasks[i].target.stream >= 0;
      entry->second = i;
    }
  }
  const Shard& shard = choice.inputs.shard;
  if (shard.count > 1) {
    // Every made name of the whole list, and the first picture that may write each one's file.
    std::vector<OutputFile> made;
    made.reserve(inputs.size());
    for (const PictureInput& input : inputs) made.push_back(OutputFor(input, choice.output, extension, run));
    std::vector<const OutputFile*> targets;
    targets.reserve(made.size());
    for (const OutputFile& target : made) targets.push_back(target.naming == OutputNaming::kMade ? &target : nullptr);
    const std::vector<size_t> owners = FirstOnSameFile(targets);
    for (size_t i = 0; i < tasks.size(); ++i) {
      const size_t owner = owners[positions[i]];
      const auto other = static_cast<int64_t>(owner % static_cast<size_t>(shard.count)) + 1;
      if (owner == positions[i] || other == shard.index) continue;  // its own, or this shard's to refuse or not
      tasks[i].refusal = "it is also the output of \"" + inputs[owner].name + "\", which shard " +
                         std::to_string(other) + "/" + std::to_string(shard.count) + " writes";
    }
  }
  return tasks;
}

// Notes the run's own files: every picture of the whole list (a shard's outputs may not land on another shard's
// pictures either), standard input where it is a file, and the files standard output and error go to.
void NoteRunFiles(RunFiles& run, const std::vector<PictureInput>& inputs) {
  struct stat status {};
  for (const PictureInput& input : inputs) {
    if (!input.standardInput) {
      run.AddInput(input.name, "picture");
    } else if (::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
      run.AddInput(IdentityOf(status), input.name, "picture");
    }
  }
  run.AddStandardStreams();
}

// The counts a run's outputs allow, once the list is read: -o FILE takes one picture, and -o - one page or ring
// file, or any number of text or terminal pictures, which follow each other on standard output.
std::string CountContradiction(const BatchChoice& choice, size_t pictures) {
  if (pictures <= 1 || choice.output.file.empty()) return {};
  if (choice.output.file != kStandardStream) {
    return "-o names one output file; use -d for " + std::to_string(pictures) + " pictures";
  }
  if (choice.product != Product::kTextPicture && choice.product != Product::kTerminalPicture) {
    return "-o - takes one picture for this command, not " + std::to_string(pictures) +
           "; only text pictures follow each other on standard output";
  }
  return {};
}

// The decoding processes' settings for a run: the program beside this one, the plug-in folders this program searches,
// and the run's patience with a plug-in that makes no progress.
DecoderSettings DecodingFor(const BatchChoice& choice) {
  return {DecoderProgram(), DefaultSearchFolders(), std::chrono::seconds(choice.decodeTimeout), &ServeForked};
}

// The whole of one run: the tasks, what they share, and the work on one task.
class Run {
 public:
  Run(const BatchChoice& choice, std::vector<Task> tasks, RunFiles& files, DecoderPool& decoders)
      : choice_(choice),
        tasks_(std::move(tasks)),
        files_(files),
        decoders_(decoders),
        budget_(choice.maxMemory != 0 ? choice.maxMemory : DefaultMemoryBudget(), kBatchToolBytes),
        maker_(choice.product, choice.text),
        finished_(tasks_.size()),
        // Not under show's pictures, which share the terminal with it.
        progress_(tasks_.size(), ::isatty(STDERR_FILENO) == 1 && choice.product != Product::kTerminalPicture) {}

  int Go() {
    RunPool(tasks_.size(), choice_.jobs, [this](size_t i) { Work(i); });
    return failed_ ? kExitFailed : kExitDone;
  }

 private:
  void Work(size_t i) {
    const Task& task = tasks_[i];
    bool waited = task.after == kNone;
    if (!waited && !task.waitToWrite) {
      finished_.WaitFor(task.after);
      waited = true;
    }
    progress_.Started(task.input.name);
    std::string failure;
    try {
      Do(task, waited);
    } catch (const std::bad_alloc&) {
      failure = "\"" + task.input.name + "\": not enough memory";
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (!waited) finished_.WaitFor(task.after);  // a failure keeps its place in the order too
    if (!failure.empty()) failed_ = true;
    finished_.Finish(i);
    progress_.Finished(i, std::move(failure));
  }

  void Do(const Task& task, bool& waited) {
    if (!task.refusal.empty()) throw OutputError(OutputError::kRefused, task.target.path, task.refusal);
    if (choice_.skipExisting && AlreadyThere(task.target, choice_.product)) return;
    maker_.Check(task.target);  // refused before the picture is read
    MadeOutput made;
    {
      const DecoderPool::Lease decoder = decoders_.Take();
      BudgetAdmission admission(budget_);
      const PictureReading reading{choice_.inputs.ignoreOrientation, &admission, choice_.inputs.ignoreColourProfile,
                                   [](const std::string& warning) { Report(warning); }};
      made = maker_.ReadAndMake(task.input, &*decoder, reading, task.target);
    }
    if (!waited) {
      finished_.WaitFor(task.after);
      waited = true;
    }
    const FileIdentity written = maker_.Write(made, task.target);
    if (task.target.stream < 0) files_.AddOutput(written, task.target.path, task.input.name);
  }

  const BatchChoice& choice_;
  const std::vector<Task> tasks_;
  RunFiles& files_;
  DecoderPool& decoders_;
  MemoryBudget budget_;
  const ProductMaker maker_;
  FinishLine finished_;
  BatchProgress progress_;
  std::atomic<bool> failed_{false};
};

}  // namespace

int RunBatch(const BatchChoice& choice) {
  // The decoding process loads its plug-ins while the pictures are gathered and the run is planned.
  DecoderPool decoders(DecodingFor(choice));
  std::vector<PictureInput> inputs;
  try {
    inputs = GatherInputs(choice.inputs);
  } catch (const Error& failure) {
    Report(failure.what());
    return kExitFailed;
  }
  if (const std::string wrong = CountContradiction(choice, inputs.size()); !wrong.empty()) {
    (void)std::fprintf(stderr, "quoddle-cli: %s\n", wrong.c_str());
    return kExitUsage;
  }
  RunFiles files;  // every picture, and each output once written: no output may land on one of them
  std::vector<Task> tasks;
  try {
    if (!choice.output.folder.empty() && !ShardPositions(inputs.size(), choice.inputs.shard).empty()) {
      MakeFolder(choice.output.folder);
    }
    tasks = PlanTasks(inputs, choice, ExtensionOf(choice.product), files);
  } catch (const Error& failure) {
    Report(failure.what());
    return kExitFailed;
  }
  NoteRunFiles(files, inputs);
  BatchChoice chosen = choice;
  chosen.text.terminal.headed = tasks.size() > 1;  // show names each picture of several
  return Run(chosen, std::move(tasks), files, decoders).Go();
}

}  // namespace quoddle::cli
