// A log that cannot take an entry never changes what keyinfo reports or its
// exit status, and never loses what the log already held.
#include <functional>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "cli/keyinfo_runner.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

namespace fs = boost::filesystem;
using testing::entry;
using testing::Outcome;
using testing::readFile;
using testing::withoutTimes;
using testing::writeFile;

constexpr uid_t kNobody = 65534;
const std::string kEarlier = entry(41, "DONGLE GET KEY", "DONGLE_READ_ERROR", "");
// The entry the key below makes keyinfo write.
std::string newEntry(int number) {
  return entry(number, "DONGLE QUERY EXPIRATION DATE", "INVALID_DATE_ON_DONGLE",
               "Retrieving expiration date from dongle failed.");
}

// Gives a path to the user the run drops to, when the tests run as root.
void ownByRunner(const fs::path& path) {
  if (::geteuid() == 0 && ::chown(path.c_str(), kNobody, kNobody) != 0) FAIL() << "chown " << path;
}

// SIGXFSZ keeps its default action: keyinfo itself must ignore it. The limit
// holds for the captured report too, which (about 120 bytes) stays under it.
void limitFileSize(rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
}

struct LogFault {
  const char* name;
  std::function<void(const fs::path& folder)> arrange;
  std::function<void()> limitRun;  // in the child, before keyinfo starts
  const char* inspect;             // the file whose content is checked afterwards, in the working folder
  std::string expected;            // its content then, times as "time: T"
};

class LogFaultTest : public testing::KeyinfoCliTest {
 protected:
  void SetUp() override {
    // A copy of keyinfo and of the key where an unprivileged user may reach them.
    fs::permissions(programs.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exe |
                                         fs::perms::others_read | fs::perms::others_exe);
    fs::copy_file(binary, programs / "keyinfo");
    fs::copy_file(testing::example("end_date_not_a_date.key"), programs / "key.key");
    binary = (programs / "keyinfo").string();
    key = (programs / "key.key").string();
    ownByRunner(work.path());
    if (::geteuid() == 0) {
      launcher = {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                  "--clear-groups"};
    }
  }

  testing::TempDir programs;
  std::string key;
};

TEST_F(LogFaultTest, ReportAndExitStatusAreAsIfTheLogWereFine) {
  const Outcome fine = run(key);
  ASSERT_EQ(log(), newEntry(1)) << "the run as an unprivileged user did not write a normal log";
  const LogFault cases[] = {
      {"log is a directory",
       [](const fs::path& folder) {
         fs::create_directory(folder / "kvt_log");
         writeFile(folder / "kvt_log" / "kept", kEarlier);
       },
       {}, "kvt_log/kept", kEarlier},
      {"log is a link to a device", [](const fs::path& folder) { fs::create_symlink("/dev/null", folder / "kvt_log"); },
       {}, "kvt_log", ""},
      {"log is a dangling link: the entry goes to its target",
       [](const fs::path& folder) {
         fs::create_symlink("target", folder / "kvt_log");
       },
       {}, "target", newEntry(1)},
      {"log cannot be read: numbering starts again",
       [](const fs::path& folder) {
         writeFile(folder / "kvt_log", kEarlier);
         ownByRunner(folder / "kvt_log");
         fs::permissions(folder / "kvt_log", fs::perms::owner_write);
       },
       {}, "kvt_log", kEarlier + newEntry(1)},
      {"log cannot be written",
       [](const fs::path& folder) {
         writeFile(folder / "kvt_log", kEarlier);
         ownByRunner(folder / "kvt_log");
         fs::permissions(folder / "kvt_log", fs::perms::owner_read);
       },
       {}, "kvt_log", kEarlier},
      {"no log, and the folder cannot be written",
       [](const fs::path& folder) {
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exe | fs::perms::others_read |
                                     fs::perms::others_exe);
       },
       {}, "kvt_log", ""},
      {"disk full before the entry", [](const fs::path& folder) { writeFile(folder / "kvt_log", kEarlier); },
       [] { limitFileSize(kEarlier.size()); }, "kvt_log", kEarlier},
      {"disk full inside the entry", [](const fs::path& folder) { writeFile(folder / "kvt_log", kEarlier); },
       [] { limitFileSize(kEarlier.size() + 60); }, "kvt_log", kEarlier},
  };
  for (const LogFault& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work.path());
    fs::create_directory(work.path());
    ownByRunner(work.path());
    c.arrange(work.path());
    const Outcome faulty = run(key, {}, c.limitRun);
    EXPECT_EQ(faulty.out, fine.out);
    EXPECT_EQ(faulty.err, fine.err);
    EXPECT_EQ(faulty.exitStatus, fine.exitStatus);
    EXPECT_EQ(withoutTimes(readFile(work / c.inspect)), c.expected);
  }
}

}  // namespace
}  // namespace keyinfo
