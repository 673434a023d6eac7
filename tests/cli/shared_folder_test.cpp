// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// keyinfo in a folder that another user can write: no link there is
// followed, its owner's or anyone's, and no hard link written to, while a
// plain log file still takes the entry. In a folder only the caller or root
// can write, the log's name is opened as any program opens it.
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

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

constexpr uid_t kOtherUser = 65534;  // nobody
const std::string kPrecious = "precious\n";
const std::string kEarlier = entry(41, "DONGLE GET KEY", "DONGLE_READ_ERROR", "");
const std::string kOpenFailed = "Failed to open dongle: KEYINFO_KEY is not set.\n";

// How the working folder is made: its owner and mode. The kernel guards a
// sticky world-writable folder itself where fs.protected_symlinks is on;
// the others it never guards.
struct Folder {
  const char* name;
  uid_t owner;
  mode_t mode;
};
const Folder kStickyWorldWritable{"sticky world-writable, as /tmp", 0, 01777};
const Folder kWorldWritable{"writable by others but not its group, not sticky", 0, 0757};
const Folder kGroupWritable{"writable by its group alone", 0, 0775};
const Folder kOwnedByTheOtherUser{"the other user's", kOtherUser, 0755};
const Folder kOnlyRootWrites{"only root writes", 0, 0755};
const Folder kSharedFolders[] = {kStickyWorldWritable, kWorldWritable, kGroupWritable, kOwnedByTheOtherUser};

class SharedFolderTest : public testing::KeyinfoCliTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    fs::permissions(secret.path(), fs::perms::owner_all);
    writeFile(secret / "victim", kPrecious);
  }

  // The working folder afresh, empty, as `folder` says.
  void prepare(const Folder& folder) {
    fs::remove_all(work.path());
    fs::create_directory(work.path());
    ASSERT_EQ(::chown(work.path().c_str(), folder.owner, kOtherUser), 0);
    ASSERT_EQ(::chmod(work.path().c_str(), folder.mode), 0);
  }

  // A symbolic link at the log's name, made by `owner`.
  void plantLink(const std::string& target, uid_t owner) const {
    fs::create_symlink(target, work / "kvt_log");
    ASSERT_EQ(::lchown((work / "kvt_log").c_str(), owner, owner), 0);
  }

  // Runs keyinfo without a key, which logs one "DONGLE OPEN" entry, and
  // checks that the run is as ever, the log aside.
  void runAndCheckTheReport(const std::function<void()>& beforeStart = {}) {
    const Outcome result = run(std::nullopt, {}, beforeStart);
    EXPECT_EQ(result.out, testing::kOnlyProductVersion);  // a link to /proc/self/fd/1 would add the entry
    EXPECT_EQ(result.err, kOpenFailed);
    EXPECT_EQ(result.exitStatus, 1);
  }

  testing::TempDir secret;  // only root may enter: where the other user's links point
};

const std::string kNewEntry = entry(1, "DONGLE OPEN", "DONGLE_NOT_FOUND", "Opening dongle failed.");
const std::string kNextEntry = entry(42, "DONGLE OPEN", "DONGLE_NOT_FOUND", "Opening dongle failed.");

TEST_F(SharedFolderTest, NoLinkIsFollowedAndNoHardLinkWritten) {
  const struct {
    const char* name;
    std::function<void()> plant;
  } plants[] = {
      {"the other user's symbolic link to root's file",
       [this] { plantLink((secret / "victim").string(), kOtherUser); }},
      {"a hard link to root's file",
       [this] { ASSERT_EQ(::link((secret / "victim").c_str(), (work / "kvt_log").c_str()), 0); }},
      {"a dangling link, for root to create its target",
       [this] { plantLink((secret / "created").string(), kOtherUser); }},
      {"a link to the caller's standard output", [this] { plantLink("/proc/self/fd/1", kOtherUser); }},
      {"root's own link to a central log", [this] { plantLink((secret / "victim").string(), 0); }},
  };
  for (const Folder& folder : kSharedFolders) {
    for (const auto& p : plants) {
      SCOPED_TRACE(std::string(p.name) + ", in a folder " + folder.name);
      prepare(folder);
      fs::remove(secret / "created");
      p.plant();
      runAndCheckTheReport();
      EXPECT_EQ(readFile(secret / "victim"), kPrecious);
      EXPECT_FALSE(fs::exists(secret / "created"));
      EXPECT_EQ(testing::filesIn(work.path()), std::vector<std::string>{"kvt_log"});
    }
  }
}

TEST_F(SharedFolderTest, PlainLogFilesTakeTheEntryAndPrivateFoldersFollowLinks) {
  const struct {
    const char* name;
    Folder folder;
    std::function<void()> arrange;
    std::string writtenIn;  // "" for the working folder's log, else a file of the secret folder
    std::string expected;
  } cases[] = {
      {"the other user's plain log file", kStickyWorldWritable,
       [this] {
         writeFile(work / "kvt_log", kEarlier);
         ASSERT_EQ(::chown((work / "kvt_log").c_str(), kOtherUser, kOtherUser), 0);
       },
       "", kEarlier + kNextEntry},
      {"no log yet", kStickyWorldWritable, [] {}, "", kNewEntry},
      {"no log yet", kGroupWritable, [] {}, "", kNewEntry},
      {"the other user's link", kOnlyRootWrites,
       [this] {
         writeFile(secret / "target", kEarlier);
         plantLink((secret / "target").string(), kOtherUser);
       },
       "target", kEarlier + kNextEntry},
      {"root's own link to a central log", kOnlyRootWrites,
       [this] {
         writeFile(secret / "target", kEarlier);
         plantLink((secret / "target").string(), 0);
       },
       "target", kEarlier + kNextEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", in a folder " + c.folder.name);
    prepare(c.folder);
    fs::remove(secret / "target");
    c.arrange();
    runAndCheckTheReport();
    const fs::path written = c.writtenIn.empty() ? work / "kvt_log" : secret / c.writtenIn;
    EXPECT_EQ(withoutTimes(readFile(written)), c.expected);
    EXPECT_EQ(readFile(secret / "victim"), kPrecious);
  }
}

// Root runs keyinfo in the other user's folder: the log is opened with that
// user's rights, so that a new log is theirs and root's own old log there,
// which they may not write, takes no entry.
TEST_F(SharedFolderTest, InTheOtherUsersFolderTheLogIsOpenedWithTheirRights) {
  prepare(kOwnedByTheOtherUser);
  runAndCheckTheReport();
  struct stat log = {};
  ASSERT_EQ(::stat((work / "kvt_log").c_str(), &log), 0);
  EXPECT_EQ(log.st_uid, kOtherUser);
  EXPECT_EQ(withoutTimes(readFile(work / "kvt_log")), kNewEntry);
  fs::remove(work / "kvt_log");
  writeFile(work / "kvt_log", kEarlier);  // root's, 0644
  runAndCheckTheReport();
  EXPECT_EQ(readFile(work / "kvt_log"), kEarlier);
}

// A folder that root owns and no one else may write is not shared for an
// ordinary caller either: root's link there is followed, as any program
// follows it.
class RootsFolderTest : public testing::UnprivilegedCliTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of root's for another caller needs root";
    UnprivilegedCliTest::SetUp();
  }
};

TEST_F(RootsFolderTest, RootsLinkIsFollowedForAnOrdinaryCaller) {
  ASSERT_EQ(::chown(work.path().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
  const fs::path central = programs / "central";
  writeFile(central, kEarlier);
  ownByRunner(central);
  fs::create_symlink(central, work / "kvt_log");
  const Outcome result = run(std::nullopt);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(withoutTimes(readFile(central)), kEarlier + kNextEntry);
}

}  // namespace
}  // namespace keyinfo
