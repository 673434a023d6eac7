// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// A log that cannot take an entry never changes what keyinfo reports or its
// exit status, and never loses what the log already held.
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "cli/keyinfo_runner.h"
#include "support/lock_holder.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

namespace fs = boost::filesystem;
using testing::entry;
using testing::Outcome;
using testing::readFile;
using testing::withoutTimes;
using testing::writeFile;

// Compares a run with a normal log against runs with one log fault after another: output, error
// text and exit status must match, and the log must hold what the case expects. Each LogFault row
// brings its own setup, optional limit and way to inspect the result, so a single loop handles
// them all. The working folder is made afresh for each row, while the key and the keyinfo copy
// live in another folder and survive. This earlier entry has number 41, so a run that can read it
// writes 42.
const std::string kEarlier = entry(41, "DONGLE GET KEY", "DONGLE_READ_ERROR", "");
// The entry the key below makes keyinfo write.
std::string newEntry(int number) {
  return entry(number, "DONGLE QUERY EXPIRATION DATE", "INVALID_DATE_ON_DONGLE",
               "Retrieving expiration date from dongle failed.");
}

// SIGXFSZ keeps its default action: keyinfo itself must ignore it. The limit
// holds for the captured report too, which (about 120 bytes) stays under it.
void limitFileSize(rlim_t bytes) {
  // Lowering the hard limit along with the soft one keeps an unprivileged process from raising it
  // again.
  const rlimit limit{bytes, bytes};
  // This runs in the forked child, where a gtest assertion would not reach the parent's results;
  // the failure shows as exit status 126 instead.
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
}

// The content of a file in the working folder, times as "time: T".
// What `name` in the folder holds, made readable first: a log that may only
// be written is the tests' own where they do not run as root.
std::function<std::string(const fs::path&)> contentOf(const std::string& name) {
  return [name](const fs::path& folder) {
    boost::system::error_code nothingToRead;
    fs::permissions(folder / name, fs::perms::add_perms | fs::perms::owner_read, nothingToRead);
    return withoutTimes(readFile(folder / name));
  };
}

// The order is arrange, then the run with limitRun, then inspect. An empty limitRun means no
// limit, as run skips an empty beforeStart.
struct LogFault {
  const char* name;
  std::function<void(const fs::path& folder)> arrange;
  std::function<void()> limitRun;                       // in the child, before keyinfo starts
  std::function<std::string(const fs::path&)> inspect;  // what the log holds afterwards
  std::string expected;                                 // times as "time: T"
};

class LogFaultTest : public testing::UnprivilegedCliTest {
 protected:
  void SetUp() override {
    UnprivilegedCliTest::SetUp();
    // The base SetUp must come first, as it opens the programs folder to the other user. The copy
    // lies there and not in the working folder, which the test deletes for each row.
    key = reachableCopy(testing::example("end_date_not_a_date.key"));
  }

  std::string key;
};

TEST_F(LogFaultTest, ReportAndExitStatusAreAsIfTheLogWereFine) {
  // The reference for all rows. If even this run wrote no normal log, the rows would prove
  // nothing, so the test stops here.
  const Outcome fine = run(key);
  ASSERT_EQ(log(), newEntry(1)) << "the run as an unprivileged user did not write a normal log";
  int fifoReader = -1;
  // Declared outside the loop because arrange takes the lock and it must outlast the run and the
  // inspection.
  std::optional<testing::LockHolder> lockHolder;
  const LogFault cases[] = {
      {"log is a directory",
       [](const fs::path& folder) {
         fs::create_directory(folder / "kvt_log");
         // The file inside shows afterwards that the directory was neither replaced nor emptied.
         writeFile(folder / "kvt_log" / "kept", kEarlier);
       },
       {},
       contentOf("kvt_log/kept"),
       kEarlier},
      {"log is a FIFO that another process reads: nothing reaches it",
       [&fifoReader](const fs::path& folder) {
         ASSERT_EQ(::mkfifo((folder / "kvt_log").c_str(), 0666), 0);
         ownByRunner(folder / "kvt_log");
         // Without O_NONBLOCK this open would block until a writer came. The descriptor stays open
         // past the run, so that inspect can look for bytes that got through.
         fifoReader = ::open((folder / "kvt_log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       },
       {},
       [&fifoReader](const fs::path&) { return testing::waitingAt(fifoReader); },
       ""},
      {"log is a dangling link: its target is not created",
       [](const fs::path& folder) { fs::create_symlink("target", folder / "kvt_log"); },
       {},
       [](const fs::path& folder) { return std::to_string(fs::exists(folder / "target")); },
       "0"},
      {"log is a link in a circle",
       [](const fs::path& folder) {
         // The two links point at each other, so resolving either name never reaches a file. A
         // count of two afterwards shows that no extra file was left beside them.
         fs::create_symlink("circle", folder / "kvt_log");
         fs::create_symlink("kvt_log", folder / "circle");
       },
       {},
       [](const fs::path& folder) { return testing::filesIn(folder).size() == 2 ? "two links" : "more"; },
       "two links"},
      {"log is a link to a log: the entry goes there",
       [](const fs::path& folder) {
         writeFile(folder / "target", kEarlier);
         ownByRunner(folder / "target");
         fs::create_symlink("target", folder / "kvt_log");
       },
       {},
       contentOf("target"),
       kEarlier + newEntry(42)},
      {"log cannot be read: numbering starts again",
       [](const fs::path& folder) {
         writeFile(folder / "kvt_log", kEarlier);
         ownByRunner(folder / "kvt_log");
         // Write-only: the entry can be appended, but the 41 before it cannot be read, so the new
         // entry gets number 1.
         fs::permissions(folder / "kvt_log", fs::perms::owner_write);
       },
       {},
       contentOf("kvt_log"),
       kEarlier + newEntry(1)},
      {"log cannot be written",
       [](const fs::path& folder) {
         writeFile(folder / "kvt_log", kEarlier);
         ownByRunner(folder / "kvt_log");
         fs::permissions(folder / "kvt_log", fs::perms::owner_read);
       },
       {},
       contentOf("kvt_log"),
       kEarlier},
      {"no log, and the folder cannot be written",
       [](const fs::path& folder) {
         // Takes write permission from the owner too, but keeps execute, which the child needs for
         // its chdir. The folder stays empty, so the next row can still remove it.
         fs::permissions(folder,
                         fs::perms::owner_read | fs::perms::owner_exe | fs::perms::others_read | fs::perms::others_exe);
       },
       {},
       contentOf("kvt_log"),
       ""},
      {"disk full before the entry", [](const fs::path& folder) { writeFile(folder / "kvt_log", kEarlier); },
       [] { limitFileSize(kEarlier.size()); }, contentOf("kvt_log"), kEarlier},
      {"disk full inside the entry", [](const fs::path& folder) { writeFile(folder / "kvt_log", kEarlier); },
       [] { limitFileSize(kEarlier.size() + 60); }, contentOf("kvt_log"), kEarlier},
      {"a reader holds a read lock on the log for ever: the entry comes after a second's wait",
       [&lockHolder](const fs::path& folder) {
         writeFile(folder / "kvt_log", kEarlier);
         ownByRunner(folder / "kvt_log");
         lockHolder.emplace((folder / "kvt_log").string(), testing::LockKind::OfdRead);
         // Without this check, a lock that was never taken would let the row pass with no wait at
         // all. A keyinfo that waited for ever would be killed at the fixture's 15-second deadline
         // and give -1.
         ASSERT_TRUE(lockHolder->holding());
       },
       {},
       contentOf("kvt_log"),
       kEarlier + newEntry(42)},
  };
  for (const LogFault& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the folder itself and not just its content, since a row may have changed its mode.
    // The new one belongs to the tests' user and has to be handed over again.
    fs::remove_all(work.path());
    fs::create_directory(work.path());
    ownByRunner(work.path());
    c.arrange(work.path());
    const Outcome faulty = run(key, {}, c.limitRun);
    EXPECT_EQ(faulty.out, fine.out);
    EXPECT_EQ(faulty.err, fine.err);
    EXPECT_EQ(faulty.exitStatus, fine.exitStatus);
    EXPECT_EQ(c.inspect(work.path()), c.expected);
    // Frees the lock before the next row. The checks above are EXPECTs, so a failed one still gets
    // here and the remaining rows still run.
    lockHolder.reset();
  }
  ::close(fifoReader);
}

}  // namespace
}  // namespace keyinfo
