// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// Root runs keyinfo in a folder that another user can write: that user's
// links are never followed and their hard links never written to, while
// root's own link to a central log, and a plain log file, still take the
// entry. In a folder only root can write, links are followed as ever.
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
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

enum class Folder { StickyWorldWritable, OwnedByTheOtherUser, OnlyRootWrites };

class SharedFolderTest : public testing::KeyinfoCliTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    fs::permissions(secret.path(), fs::perms::owner_all);
    writeFile(secret / "victim", kPrecious);
  }

  // The working folder afresh, empty, as `folder` says.
  void prepare(Folder folder) {
    fs::remove_all(work.path());
    fs::create_directory(work.path());
    const bool others = folder == Folder::OwnedByTheOtherUser;
    ASSERT_EQ(::chown(work.path().c_str(), others ? kOtherUser : 0, others ? kOtherUser : 0), 0);
    ASSERT_EQ(::chmod(work.path().c_str(), folder == Folder::StickyWorldWritable ? 01777 : 0755), 0);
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

TEST_F(SharedFolderTest, TheOtherUsersLinksAreNeverFollowed) {
  const struct {
    const char* name;
    std::function<void()> plant;
  } plants[] = {
      {"a symbolic link to root's file", [this] { plantLink((secret / "victim").string(), kOtherUser); }},
      {"a hard link to root's file",
       [this] { ASSERT_EQ(::link((secret / "victim").c_str(), (work / "kvt_log").c_str()), 0); }},
      {"a dangling link, for root to create its target",
       [this] { plantLink((secret / "created").string(), kOtherUser); }},
      {"a link to the caller's standard output", [this] { plantLink("/proc/self/fd/1", kOtherUser); }},
  };
  for (const Folder folder : {Folder::StickyWorldWritable, Folder::OwnedByTheOtherUser}) {
    for (const auto& p : plants) {
      SCOPED_TRACE(std::string(p.name) + (folder == Folder::StickyWorldWritable ? ", sticky /tmp-like folder"
                                                                                : ", folder of the other user's"));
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

TEST_F(SharedFolderTest, OwnLinksAndPlainLogFilesStillTakeTheEntry) {
  const struct {
    const char* name;
    Folder folder;
    std::function<void()> arrange;
    std::string writtenIn;  // "" for the working folder's log, else a file of the secret folder
    std::string expected;
  } cases[] = {
      {"root's own link to a central log, in a sticky folder", Folder::StickyWorldWritable,
       [this] {
         writeFile(secret / "central", kEarlier);
         plantLink((secret / "central").string(), 0);
       },
       "central", kEarlier + entry(42, "DONGLE OPEN", "DONGLE_NOT_FOUND", "Opening dongle failed.")},
      {"root's own link to a central log, in the other user's folder", Folder::OwnedByTheOtherUser,
       [this] {
         writeFile(secret / "central", kEarlier);
         plantLink((secret / "central").string(), 0);
       },
       "central", kEarlier + entry(42, "DONGLE OPEN", "DONGLE_NOT_FOUND", "Opening dongle failed.")},
      {"the other user's plain log file", Folder::StickyWorldWritable,
       [this] {
         writeFile(work / "kvt_log", kEarlier);
         ASSERT_EQ(::chown((work / "kvt_log").c_str(), kOtherUser, kOtherUser), 0);
       },
       "", kEarlier + entry(42, "DONGLE OPEN", "DONGLE_NOT_FOUND", "Opening dongle failed.")},
      {"no log yet, in a sticky folder", Folder::StickyWorldWritable, [] {}, "", kNewEntry},
      {"the other user's link, in a folder only root writes", Folder::OnlyRootWrites,
       [this] { plantLink((secret / "target").string(), kOtherUser); }, "target", kNewEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.folder);
    fs::remove(secret / "central");
    fs::remove(secret / "target");
    c.arrange();
    runAndCheckTheReport();
    const fs::path written = c.writtenIn.empty() ? work / "kvt_log" : secret / c.writtenIn;
    EXPECT_EQ(withoutTimes(readFile(written)), c.expected);
    EXPECT_EQ(readFile(secret / "victim"), kPrecious);
  }
}

// The caller's own links, followed from one to the next, may run in a
// circle: the run ends as ever, without an entry. As many open files as the
// machine allows and a small stack (which keyinfo needs no more than): a walk
// without a bound on the links it follows would run out of stack before it
// ran out of descriptors, and crash.
TEST_F(SharedFolderTest, OwnLinksInACircleEndWithoutAnEntry) {
  prepare(Folder::StickyWorldWritable);
  plantLink("circle", 0);
  fs::create_symlink("kvt_log", work / "circle");
  runAndCheckTheReport([] {
    // Where a limit cannot be set (or does not hold, as under qemu-user), the test is only weaker.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
      files.rlim_cur = files.rlim_max;
      static_cast<void>(::setrlimit(RLIMIT_NOFILE, &files));
    }
    const rlimit smallStack{testing::kSmallStack, testing::kSmallStack};
    static_cast<void>(::setrlimit(RLIMIT_STACK, &smallStack));
  });
  EXPECT_EQ(testing::filesIn(work.path()), (std::vector<std::string>{"circle", "kvt_log"}));
  EXPECT_TRUE(fs::is_symlink(work / "kvt_log"));
}

}  // namespace
}  // namespace keyinfo
