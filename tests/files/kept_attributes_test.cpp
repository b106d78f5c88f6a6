// What a replaced file keeps of the old one: its permission bits always, its group and setgid bit where the user
// may keep them, its owner and setuid bit where the process may set them. Replacing a page once dropped its setgid
// bit (2640 became 0640).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/output_file.h"
#include "support/temp_folder.h"

namespace quoddle {
namespace {

using test::TempFolder;
using test::WriteFile;

struct Attributes {
  uid_t owner;
  gid_t group;
  mode_t mode;  // permission, sticky, setgid and setuid bits
  friend bool operator==(const Attributes&, const Attributes&) = default;
};

std::ostream& operator<<(std::ostream& out, const Attributes& a) {
  return out << a.owner << ":" << a.group << " " << std::oct << a.mode << std::dec;
}

Attributes Of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return {status.st_uid, status.st_gid, static_cast<mode_t>(status.st_mode & 07777)};
}

// An old file with `old` attributes, replaced by a process of user and group `as` (root when 0); what it then has.
Attributes Replaced(const TempFolder& folder, const Attributes& old, uid_t as) {
  const std::string path = folder / "page.html";
  WriteFile(path, "old page");
  if (::chown(path.c_str(), old.owner, old.group) != 0 || ::chmod(path.c_str(), old.mode) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    if (as != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(as) != 0 || ::setuid(as) != 0)) ::_exit(2);
    try {
      ReplaceFile({path, OutputNaming::kChosen, nullptr}, "new page");
    } catch (const OutputError&) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return Of(path);
}

TEST(KeptAttributes, AReplacedFileKeepsWhatTheUserMayKeep) {
  // The other owners and groups are set up as root, as CI runs the tests; the user who replaces the file is then
  // root, or nobody (65534), who may keep only its own group.
  if (::geteuid() != 0) GTEST_SKIP() << "making files of other owners needs root";
  const TempFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
  constexpr uid_t kNobody = 65534;
  const struct {
    Attributes old;
    uid_t as;
    Attributes replaced;
  } cases[] = {
      {{1234, 4321, 02640}, 0, {1234, 4321, 02640}},             // root keeps all
      {{1234, 4321, 06755}, 0, {1234, 4321, 06755}},             // setuid too, with the owner
      {{0, 4321, 02666}, kNobody, {kNobody, kNobody, 0666}},      // not nobody's group: neither it nor setgid
      {{0, kNobody, 02666}, kNobody, {kNobody, kNobody, 02666}},  // nobody's group: kept with setgid
      {{0, kNobody, 06666}, kNobody, {kNobody, kNobody, 02666}},  // setuid goes with the owner
      {{0, 0, 01666}, kNobody, {kNobody, kNobody, 01666}},        // the sticky bit stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Replaced(folder, c.old, c.as), c.replaced) << "old " << c.old << ", replaced by " << c.as;
    EXPECT_EQ(test::ReadFile(folder / "page.html"), "new page");
  }
}

}  // namespace
}  // namespace quoddle
