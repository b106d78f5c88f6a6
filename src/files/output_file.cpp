// The output writer on the C runtime: lstat and stat to judge the target, open, write, fsync, close, rename.
#include "files/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "files/temporaries.h"
#include "files/write_all.h"

namespace quoddle {

namespace {

// An open file descriptor, closed when the object goes unless Close() was called.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int get() const { return descriptor_; }
  // Hands the descriptor on without closing it.
  int Release() { return std::exchange(descriptor_, -1); }
  // Closes it; returns 0 or the reason (errno) the close failed.
  int Close() {
    const int result = ::close(std::exchange(descriptor_, -1));
    return result == 0 ? 0 : errno;
  }

 private:
  int descriptor_;
};

std::string Reason(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the symbolic link `link` points, taken from the link's own folder when it is relative.
std::string LinkTarget(const std::string& link, const std::string& shown) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length < 0) throw OutputError(OutputError::kNotOpened, shown, Reason(errno));
  const std::string pointed(target, static_cast<size_t>(length));
  return pointed.front() == '/' ? pointed : FolderOf(link) + "/" + pointed;
}

// The name the output finally lands on: a chosen name's symbolic links followed (a dangling one too, whose target
// is then created), a made name that is a link refused, naming the link.
std::string Resolve(const OutputFile& output) {
  std::string path = output.path;
  for (int hops = 0; hops <= 40; ++hops) {  // the kernel's own limit on links in a row
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    const std::string target = LinkTarget(path, output.path);
    if (output.naming == OutputNaming::kMade) {
      throw OutputError(OutputError::kRefused, output.path, "it is a symbolic link (to \"" + target + "\")");
    }
    path = target;
  }
  throw OutputError(OutputError::kNotOpened, output.path, Reason(ELOOP));
}

// The output's final name and what is there now.
struct Target {
  std::string path;
  std::optional<struct stat> existing;
};

// Refuses an output that must not be written before anything is opened.
Target Examine(const OutputFile& output) {
  Target target{Resolve(output), std::nullopt};
  struct stat status {};
  if (::stat(target.path.c_str(), &status) != 0) return target;  // missing; creating it says what else is wrong
  if (!S_ISREG(status.st_mode)) throw OutputError(OutputError::kRefused, output.path, NotRegularReason(status.st_mode));
  if (output.run != nullptr) output.run->Check(IdentityOf(status), output.path);
  target.existing = status;
  return target;
}

// Refuses a stream that is closed, or that the shell opened on one of the run's files (`>> picture`); returns what
// it is.
struct stat ExamineStream(const OutputFile& output) {
  struct stat status {};
  if (::fstat(output.stream, &status) != 0) throw OutputError(OutputError::kNotOpened, output.path, Reason(errno));
  if (S_ISREG(status.st_mode) && output.run != nullptr) output.run->CheckStream(IdentityOf(status), output.path);
  return status;
}

// Has `fill` write straight into the stream.
FileIdentity WriteStream(const OutputFile& output, const FillFile& fill) {
  const struct stat status = ExamineStream(output);
  const std::string failure = fill(output.stream);
  if (!failure.empty()) throw OutputError(OutputError::kNotWritten, output.path, failure);
  return IdentityOf(status);
}

}  // namespace

void CheckOutput(const OutputFile& output) {
  if (output.stream >= 0) {
    ExamineStream(output);
  } else {
    Examine(output);
  }
}

namespace {

// Whatever its name, a file system takes a name of this many bytes.
constexpr size_t kShortName = 64;

// A name for a temporary beside the file named `name` (the last part of its path): hidden, unlikely to be anyone
// else's, and no longer than the name itself, or than kShortName, so that it fits wherever the name fits.
std::string TemporaryName(const std::string& name) {
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^ reinterpret_cast<uintptr_t>(&random);
  }
  char suffix[24];
  const int added = std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
  const size_t kept = std::max(name.size(), kShortName) - 1 - static_cast<size_t>(added);  // 1 for the dot in front
  return "." + name.substr(0, kept) + suffix;
}

// Opens the folder the temporary goes in: every later step names files relative to it, so a temporary's path is
// never longer than its target's.
int OpenFolder(const std::string& path, const std::string& shown) {
  const int folder = ::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw OutputError(OutputError::kNotCreated, shown, Reason(errno));
  return folder;
}

// Creates the temporary exclusively in `folder`, beside the file named `name`; its mode is 0666 less the umask,
// like any new file.
int CreateTemporary(int folder, const std::string& name, const std::string& shown,
                    std::optional<TemporaryFile>& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string made = TemporaryName(name);
    const int descriptor =
        ::openat(folder, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (descriptor >= 0) {
      temporary.emplace(made, folder);
      return descriptor;
    }
    if (errno != EEXIST) throw OutputError(OutputError::kNotCreated, shown, Reason(errno));
  }
  throw OutputError(OutputError::kNotCreated, shown, Reason(EEXIST));
}

// The new file takes the old one's owner and group where the process may give them (the owner as root, the group
// where the user belongs to it), then its permission bits and sticky bit, its setgid bit when the group was kept
// and its setuid bit when the owner was. chown clears the last two, so it comes first.
void KeepAttributes(int descriptor, const struct stat& old) {
  const bool owner = ::fchown(descriptor, old.st_uid, old.st_gid) == 0;
  const bool group = owner || ::fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) == 0;
  mode_t mode = old.st_mode & (S_ISVTX | 0777);
  if (group) mode |= old.st_mode & S_ISGID;
  if (owner) mode |= old.st_mode & S_ISUID;
  static_cast<void>(::fchmod(descriptor, mode));
}

// Flushes a written file to the disk: a failure shows now, and a crash after the rename cannot leave an empty file
// where the old one was. 0 or errno; a file system that cannot flush (EINVAL) has nothing to report. Only a file
// that replaces an older one pays for it (tens of milliseconds on a disk): a new file puts nothing at risk.
int Flush(int descriptor) { return ::fsync(descriptor) == 0 || errno == EINVAL ? 0 : errno; }

}  // namespace

FileIdentity ReplaceFile(const OutputFile& output, const FillFile& fill) {
  if (output.stream >= 0) return WriteStream(output, fill);
  const Target target = Examine(output);
  const Descriptor folder(OpenFolder(target.path, output.path));  // open while the temporary is registered
  std::optional<TemporaryFile> temporary;  // removed when this function leaves early
  std::optional<WriteSection> creating(std::in_place);  // the temporary is registered as soon as it exists
  Descriptor file(CreateTemporary(folder.get(), NameOf(target.path), output.path, temporary));
  creating.reset();
  if (target.existing) KeepAttributes(file.get(), *target.existing);
  std::string failure = fill(file.get());
  if (failure.empty() && target.existing) {
    if (const int error = Flush(file.get()); error != 0) failure = Reason(error);
  }
  struct stat written {};
  if (failure.empty() && ::fstat(file.get(), &written) != 0) failure = Reason(errno);
  if (const int error = file.Close(); error != 0 && failure.empty()) failure = Reason(error);
  if (!failure.empty()) throw OutputError(OutputError::kNotWritten, output.path, failure);
  // A clean-up on another thread (a signal) removes the temporary: once it has begun, this thread waits here for the
  // process to end instead of failing to rename a file that is gone; one begun meanwhile waits for the rename.
  const WriteSection renaming;
  if (::renameat(folder.get(), temporary->name().c_str(), folder.get(), NameOf(target.path).c_str()) != 0) {
    throw OutputError(OutputError::kNotWritten, output.path, Reason(errno));
  }
  temporary->Keep();
  return IdentityOf(written);
}

namespace {

FillFile Filling(std::string_view bytes) {
  return [bytes](int descriptor) {
    return WriteAll(descriptor, bytes.data(), bytes.size()) ? std::string() : Reason(errno);
  };
}

}  // namespace

FileIdentity ReplaceFile(const OutputFile& output, std::string_view bytes) { return ReplaceFile(output, Filling(bytes)); }

namespace {

// A file opened for an in-place write, with what it takes to put it back as it was.
struct InPlace {
  int descriptor = -1;
  bool created = false;
  std::optional<std::string> oldHead;  // the bytes the write covers, when the file could be read
  off_t oldSize = 0;
};

InPlace OpenInPlace(const Target& target, const OutputFile& output, size_t count) {
  InPlace file;
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  if (!target.existing) {
    file.descriptor = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kFlags, 0666);
    if (file.descriptor >= 0) {
      file.created = true;
      return file;
    }
    if (errno != EEXIST) throw OutputError(OutputError::kNotOpened, output.path, Reason(errno));
  }
  // Read and write, to keep the old first bytes; write only when the file may not be read.
  file.descriptor = ::open(target.path.c_str(), O_RDWR | kFlags);
  const bool readable = file.descriptor >= 0;
  if (!readable && errno == EACCES) file.descriptor = ::open(target.path.c_str(), O_WRONLY | kFlags);
  if (file.descriptor < 0) throw OutputError(OutputError::kNotOpened, output.path, Reason(errno));
  Descriptor guard(file.descriptor);
  // The file as opened is judged again: the name may lead elsewhere than when it was examined.
  struct stat status {};
  if (::fstat(file.descriptor, &status) != 0) throw OutputError(OutputError::kNotOpened, output.path, Reason(errno));
  if (!S_ISREG(status.st_mode)) throw OutputError(OutputError::kRefused, output.path, NotRegularReason(status.st_mode));
  if (output.run != nullptr) output.run->Check(IdentityOf(status), output.path);
  file.oldSize = status.st_size;
  if (readable) {
    std::string head(count, '\0');
    const ssize_t got = ::pread(file.descriptor, head.data(), count, 0);
    if (got >= 0) file.oldHead = head.substr(0, static_cast<size_t>(got));
  }
  guard.Release();
  return file;
}

// After a failed write: a created file goes, an existing one gets its old first bytes and length back.
void PutBack(const InPlace& file, const std::string& path, size_t written) {
  PutBackInPlace(file.descriptor, path.c_str(), file.created, file.oldHead ? file.oldHead->data() : nullptr,
                 file.oldHead ? file.oldHead->size() : 0, file.oldSize, written);
}

}  // namespace

FileIdentity WriteInPlace(const OutputFile& output, std::span<const uint8_t> bytes) {
  if (output.stream >= 0) {
    return WriteStream(output, Filling({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
  }
  const Target target = Examine(output);
  // From creating or opening the file to the end of the write, a clean-up on another thread waits: the file is
  // then whole, or put back by this thread's own clean-up when the signal lands here.
  std::optional<WriteSection> writing(std::in_place);
  const InPlace opened = OpenInPlace(target, output, bytes.size());
  Descriptor file(opened.descriptor);
  int error = 0;
  struct stat written {};
  {
    // Until the write is done or put right, a signal that ends the process puts the file back instead.
    const UnfinishedWrite unfinished(file.get(), target.path, opened.created,
                                     opened.oldHead ? &*opened.oldHead : nullptr, opened.oldSize, bytes.size());
    error = WriteAll(file.get(), bytes.data(), bytes.size()) ? 0 : errno;
    if (error == 0 && ::fstat(file.get(), &written) != 0) error = errno;
    if (error != 0) PutBack(opened, target.path, bytes.size());
  }
  writing.reset();
  if (error != 0) throw OutputError(OutputError::kNotWritten, output.path, Reason(error));
  if (const int closed = file.Close(); closed != 0) {
    throw OutputError(OutputError::kNotWritten, output.path, Reason(closed));
  }
  return IdentityOf(written);
}

}  // namespace quoddle
