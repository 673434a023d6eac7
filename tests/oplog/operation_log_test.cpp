// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/operation_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <ios>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "common/file_descriptor.h"
#include "oplog/entry_outcome.h"
#include "oplog/last_number.h"
#include "support/child_process.h"
#include "support/fake_time.h"
#include "support/lock_holder.h"
#include "support/log_support.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using testing::entryText;
using testing::readFile;
using testing::writeFile;

using testing::earlierEntry;
using testing::kDetail;
using testing::kOperation;

const std::string kEntry41 = earlierEntry();

std::string repeatLine(const std::string& line, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += line + "\n";
  return lines;
}

// A file's owner and group.
struct OwnerOf {
  uid_t uid = 0;
  gid_t gid = 0;
  bool operator==(const OwnerOf& other) const { return uid == other.uid && gid == other.gid; }
};

class OperationLogTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  boost::filesystem::path logPath = dir / "kvt_log";
  OperationLog log{logPath, testing::logCalls()};
};

// The log is created readable and writable by all, as far as the umask
// allows: a group that shares it, under umask 002, may append to it too.
TEST_F(OperationLogTest, FirstAppendCreatesTheFileAsTheUmaskAllows) {
  for (const auto& [umask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {002, 0664}, {0, 0666}}) {
    boost::filesystem::remove(logPath);
    const mode_t before = ::umask(umask);
    log.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    ::umask(before);
    struct stat created = {};
    ASSERT_EQ(::stat(logPath.c_str(), &created), 0);
    EXPECT_EQ(created.st_mode & 07777, mode) << "umask " << std::oct << umask;
  }
}

TEST_F(OperationLogTest, FirstAppendCreatesTheFileAndWritesEntryOne) {
  log.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(readFile(logPath), std::string(53, '-') +
                                   "\n"
                                   "op #1:\n"
                                   "operation: DONGLE QUERY EXPIRATION DATE\n"
                                   "time: 07/04/2015 09:05:33\n"
                                   "status/error code: 000-005\n"
                                   "status/error info: INVALID_DATE_ON_DONGLE\n"
                                   "Retrieving expiration date from dongle failed.\n");
}

TEST_F(OperationLogTest, TwoAppendsGiveTwoWholeEntries) {
  log.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  log.appendEntry(L"DONGLE GET SERIAL NUMBER", 7, L"");
  EXPECT_EQ(readFile(logPath), entryText(1, kOperation, INVALID_DATE_ON_DONGLE, kDetail) +
                                   entryText(2, L"DONGLE GET SERIAL NUMBER", 7, L""));
}

// Every entry is flushed before the append returns, once the file lock is
// let go; the first entry of a log, in a new file or an empty one, makes
// the log's name durable too, by a flush of its folder, made while the
// lock is still held, so that no other run can append and end before it.
// Later entries need no such flush. Each flush is made for real, and must
// succeed.
TEST_F(OperationLogTest, EntryIsFlushedAndTheFirstFlushesTheLogsFolderUnderTheLock) {
  struct stat folder = {};
  ASSERT_EQ(::stat(dir.path().c_str(), &folder), 0);
  const struct {
    const char* name;
    std::optional<std::string> existing;
    std::vector<std::string> flushed;
  } cases[] = {
      {"no log yet", std::nullopt, {"its folder, locked", "the log, unlocked"}},
      {"an empty log", "", {"its folder, locked", "the log, unlocked"}},
      {"a log with an entry", kEntry41, {"the log, unlocked"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boost::filesystem::remove(logPath);
    if (c.existing) writeFile(logPath, *c.existing);
    std::vector<std::string> flushed;
    const auto record = [&](int fd) {
      struct stat file = {};
      const bool isFolder = ::fstat(fd, &file) == 0 && file.st_dev == folder.st_dev && file.st_ino == folder.st_ino;
      const std::string what = isFolder                                                ? "its folder"
                               : S_ISREG(file.st_mode) && readFile(logPath).size() > 0 ? "the log"
                                                                                       : "?";
      const bool locked = testing::logLockIsHeld(logPath);
      flushed.push_back(::fsync(fd) == 0 ? what + (locked ? ", locked" : ", unlocked") : "a flush that failed");
      return 0;
    };
    LogCalls calls = testing::logCalls();
    calls.fdatasync = record;
    calls.fsync = record;
    OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(flushed, c.flushed);
  }
}

TEST_F(OperationLogTest, LastLineAddedWithoutLineEndIsEndedBeforeTheEntry) {
  const std::string entry = entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  const struct {
    std::string existing;
    std::string expected;
  } cases[] = {
      {kEntry41 + "checked by Bob", kEntry41 + "checked by Bob\n" + entry},
      {kEntry41 + "checked by Bob\n", kEntry41 + "checked by Bob\n" + entry},
      {kEntry41 + "\r", kEntry41 + "\r\n" + entry},
      {"", entryText(1, kOperation, INVALID_DATE_ON_DONGLE, kDetail)},
      {"x", "x\n" + entryText(1, kOperation, INVALID_DATE_ON_DONGLE, kDetail)},
  };
  for (const auto& c : cases) {
    writeFile(logPath, c.existing);
    log.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(readFile(logPath), c.expected) << ::testing::PrintToString(c.existing);
  }
}

struct NumberingCase {
  const char* name;
  std::string existingLog;
  std::uint32_t expectedNumber;
};

void PrintTo(const NumberingCase& c, std::ostream* out) { *out << c.name; }

class OperationLogNumberingTest : public OperationLogTest, public ::testing::WithParamInterface<NumberingCase> {};

TEST_P(OperationLogNumberingTest, NewEntryFollowsTheLastEntryFound) {
  writeFile(logPath, GetParam().existingLog);
  log.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  const std::string content = readFile(logPath);
  const std::string entry = entryText(GetParam().expectedNumber, kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(content.substr(0, GetParam().existingLog.size()), GetParam().existingLog);
  ASSERT_GE(content.size(), entry.size());
  EXPECT_EQ(content.substr(content.size() - entry.size()), entry);
}

const std::string kLong99 = "note " + std::string(94, 'x');

INSTANTIATE_TEST_SUITE_P(
    Numbering, OperationLogNumberingTest,
    ::testing::Values(
        NumberingCase{"EmptyFile", "", 1}, NumberingCase{"LastEntryWithoutDetail", kEntry41, 42},
        NumberingCase{"LastEntryWithDetail", kEntry41 + "Unknown exception caught.\n", 42},
        NumberingCase{"OnlyTheLastEntryCounts", earlierEntry("op #90:") + kEntry41, 42},
        NumberingCase{"TwentyLinesBelowTheNumberLine", "top\nop #41:\n" + repeatLine("note", 20), 42},
        NumberingCase{"TwentyOneLinesBelowTheNumberLine", "top\nop #41:\n" + repeatLine("note", 21), 1},
        NumberingCase{"EmptyLinesCountAsLines", "top\nop #41:\n" + repeatLine("", 21), 1},
        NumberingCase{"LineOf99BytesIsWalkedOver", kEntry41 + kLong99 + "\n", 42},
        NumberingCase{"LineOf100BytesStopsTheWalk", kEntry41 + kLong99 + "x\n", 1},
        NumberingCase{"LongNumberLineIsReadByItsFirst99Bytes", "top\nop #41:" + std::string(200, 'x') + "\n", 42},
        NumberingCase{"NumberLineIsReadToItsNinetyNinthByte", "top\nop #" + std::string(93, '0') + "41" + "5:\n", 42},
        NumberingCase{"LettersForTheNumber", earlierEntry("op #abc:"), 1},
        NumberingCase{"SpaceBeforeTheNumber", earlierEntry("op # 41:"), 1},
        NumberingCase{"ColonRightAfterTheMark", earlierEntry("op #:41"), 1},
        NumberingCase{"NumberWithoutColon", earlierEntry("op #41"), 42},
        NumberingCase{"TextAfterTheColon", earlierEntry("op #41: x:y"), 42},
        NumberingCase{"PlusSign", earlierEntry("op #+41:"), 42},
        NumberingCase{"LargestNumberWrapsToZero", earlierEntry("op #4294967295:"), 0},
        NumberingCase{"MinusOneWrapsToZero", earlierEntry("op #-1:"), 0},
        NumberingCase{"NumberTooLarge", earlierEntry("op #4294967296:"), 1},
        NumberingCase{"NulEndsTheLine", earlierEntry(std::string("op #41\0:7:", 10)), 42},
        NumberingCase{"OnlyTheFirstLineHasANumber", "op #41:\nnote\n", 1},
        NumberingCase{"SingleLineFile", "op #41:\n", 1},
        NumberingCase{"UnterminatedLastLineIsPassedOver", "top\nop #41:\nop #77:", 42},
        NumberingCase{"NoLineEndAtAll", "op #41:", 1}),
    [](const ::testing::TestParamInfo<NumberingCase>& param) { return std::string(param.param.name); });

// What the process has read through read() and pread() so far.
long long bytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

TEST_F(OperationLogTest, NumberingReadsOnlyTheTailOfAHugeLog) {
  const std::string tail = "\n" + kEntry41;
  {
    std::ofstream out(logPath.string(), std::ios::binary);
    out.seekp((1LL << 30) - static_cast<long long>(tail.size()));  // a sparse 1 GiB file
    out << tail;
  }
  const long long before = bytesReadByThisProcess();
  log.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  const long long read = bytesReadByThisProcess() - before;

  const std::string expectedEnd = tail + entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  std::ifstream in(logPath.string(), std::ios::binary);
  in.seekg(-static_cast<std::streamoff>(expectedEnd.size()), std::ios::end);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expectedEnd);
  EXPECT_EQ(boost::filesystem::file_size(logPath), (1ULL << 30) + expectedEnd.size() - tail.size());
  ASSERT_GE(before, 0) << "/proc/self/io is not available";
  EXPECT_LE(read, 128 * 1024) << "an append to a 1 GiB log reads more than its tail";
}

TEST_F(OperationLogTest, NothingIsWrittenWhereNoEntryCanGo) {
  // A FIFO with a reader and a terminal: whatever is written to either can be read back here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int fifoReader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifoReader, 0);
  char terminalName[64];
  ASSERT_TRUE(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0 &&
              ::ptsname_r(terminal, terminalName, sizeof terminalName) == 0);
  const struct {
    const char* name;
    boost::filesystem::path path;
  } cases[] = {
      {"a directory", dir.path()},
      {"a file in a missing folder", dir / "missing" / "kvt_log"},
      {"a FIFO", dir / "fifo"},
      {"a terminal", terminalName},
  };
  for (const auto& c : cases) OperationLog(c.path, testing::logCalls()).appendEntry(kOperation, 7, kDetail);
  EXPECT_EQ(testing::filesIn(dir.path()), (std::vector<std::string>{"fifo"}));
  EXPECT_EQ(testing::waitingAt(fifoReader), "");
  EXPECT_EQ(testing::waitingAt(terminal), "");
  ::close(fifoReader);
  ::close(terminal);
}

TEST_F(OperationLogTest, NoEntryWhenTheLocalTimeIsUnknown) {
  writeFile(logPath, kEntry41);
  LogCalls calls = testing::logCalls();
  calls.localtime_r = [](const std::time_t*, std::tm*) -> std::tm* {
    errno = EOVERFLOW;
    return nullptr;
  };
  EXPECT_EQ(OperationLog(logPath, calls).append(kOperation, INVALID_DATE_ON_DONGLE, kDetail).whyNot,
            WhyNot(WhyNotWritten{Refusal::NoLocalTime}));
  EXPECT_EQ(readFile(logPath), kEntry41);
  log.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(readFile(logPath), kEntry41 + entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
}

// Memory that runs out while the local time is read is told as such, not
// as a moment that has no local time.
TEST_F(OperationLogTest, MemoryRunningOutWhileTheTimeIsReadIsToldAsSuch) {
  writeFile(logPath, kEntry41);
  LogCalls calls = testing::logCalls();
  calls.localtime_r = [](const std::time_t*, std::tm*) -> std::tm* { throw std::bad_alloc(); };
  EXPECT_EQ(OperationLog(logPath, calls).append(kOperation, INVALID_DATE_ON_DONGLE, kDetail).whyNot,
            WhyNot(WhyNotWritten{Refusal::OutOfMemory}));
  EXPECT_EQ(readFile(logPath), kEntry41);
}

// Loading the time zone may block (TZ naming a FIFO): it happens before the
// log is locked, by the process or by the file lock.
TEST_F(OperationLogTest, LocalTimeIsReadBeforeTheLogIsLocked) {
  writeFile(logPath, kEntry41);
  const OperationLog otherLog(dir / "other_log", testing::logCalls());
  bool fileWasFree = false, processWasFree = false;
  std::future<void> otherAppend;  // outlives the append below, which a failing case makes it wait for
  LogCalls calls = testing::logCalls();
  calls.time = [&, time = calls.time](std::time_t* moment) {
    fileWasFree = !testing::logLockIsHeld(logPath);
    otherAppend = std::async(std::launch::async, [&] { otherLog.appendEntry(L"DONGLE GET KEY", 7, L""); });
    processWasFree = otherAppend.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    return time(moment);
  };
  OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_TRUE(fileWasFree);
  EXPECT_TRUE(processWasFree);
  EXPECT_EQ(readFile(logPath), kEntry41 + entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
}

// A log rotated (renamed or removed) while this append waits for its lock:
// the entry starts the new log, and the old one keeps what it held.
TEST_F(OperationLogTest, LogRotatedWhileWaitingForTheLockTakesTheEntryAfresh) {
  namespace fs = boost::filesystem;
  const struct {
    const char* name;
    std::function<void(const fs::path&)> rotate;
    std::string leftBehind;  // in kvt_log.1
  } cases[] = {
      {"renamed", [](const fs::path& path) { fs::rename(path, path.string() + ".1"); }, kEntry41},
      {"removed", [](const fs::path& path) { fs::remove(path); }, ""},
      {"renamed, and a new log made in its place (logrotate's create)",
       [](const fs::path& path) {
         fs::rename(path, path.string() + ".1");
         writeFile(path, "");
       },
       kEntry41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "kvt_log.1");
    writeFile(logPath, kEntry41);
    int locks = 0;
    const LogCalls calls = testing::beforeEachLock(testing::logCalls(), [&] {
      if (++locks == 1) c.rotate(logPath);
    });
    OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(readFile(logPath), entryText(1, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
    EXPECT_EQ(readFile(dir / "kvt_log.1"), c.leftBehind);
    EXPECT_EQ(locks, 2);
  }
}

// The log's name made another user's link to the log while this append
// waits for its lock, in a folder others may write: the name is looked at
// as it is, a link, and no link is followed there, so no entry is written.
TEST_F(OperationLogTest, NameMadeALinkInASharedFolderWhileWaitingGetsNoEntry) {
  namespace fs = boost::filesystem;
  fs::permissions(dir.path(), fs::perms::all_all);  // writable by everyone, not sticky
  writeFile(logPath, kEntry41);
  const LogCalls calls = testing::beforeEachLock(testing::logCalls(), [&] {
    if (!fs::is_symlink(logPath)) {
      fs::rename(logPath, dir / "real_log");
      fs::create_symlink("real_log", logPath);
    }
  });
  OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(readFile(dir / "real_log"), kEntry41);
  EXPECT_TRUE(fs::is_symlink(logPath));
}

// In a folder others may write, a link at the log's name is not even
// opened: opening a file can be enough to do harm (a device, a mount that
// never answers), whatever is then written to it.
TEST_F(OperationLogTest, LinkInASharedFolderIsNeverOpened) {
  namespace fs = boost::filesystem;
  fs::permissions(dir.path(), fs::perms::all_all);  // writable by everyone, not sticky
  writeFile(dir / "target", kEntry41);
  fs::create_symlink("target", logPath);
  const FileDescriptor opens(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(opens.isOpen());
  ASSERT_GE(::inotify_add_watch(opens.get(), (dir / "target").c_str(), IN_OPEN), 0);
  OperationLog(logPath, testing::logCalls()).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  char events[4096];
  EXPECT_LT(::read(opens.get(), events, sizeof events), 0) << "the link's target was opened";
  EXPECT_EQ(readFile(dir / "target"), kEntry41);
}

// This thread's supplementary groups.
std::vector<gid_t> supplementaryGroups() {
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  return groups;
}

// A folder another user owns, as root runs keyinfo there (a technician's
// home, under sudo): the log is opened with the owner's rights, so that
// the kernel refuses what the owner may not write, and a new log is the
// owner's.
class OthersFolderTest : public OperationLogTest {
 protected:
  static constexpr uid_t kOwner = 65534;  // nobody
  static constexpr gid_t kGroup = 65533;  // the folder's, not the owner's own

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user's, as root, needs root";
    // As under sudo, root is in root's group: a file only that group may
    // write must not become the owner's to write.
    formerGroups_ = supplementaryGroups();
    const gid_t rootsGroup = 0;
    ASSERT_EQ(setThreadsGroups(1, &rootsGroup), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    boost::filesystem::permissions(secret.path(), boost::filesystem::perms::owner_all);
    writeFile(victim, kEntry41);
    ASSERT_EQ(::chmod(victim.c_str(), 0440), 0);  // root's alone, and read-only even to root's group
  }

  void TearDown() override {
    if (::geteuid() == 0) {
      EXPECT_EQ(setThreadsGroups(formerGroups_.size(), formerGroups_.data()), 0);
    }
  }

  // The kernel's setgroups, for this thread alone, as the log's own.
  static long setThreadsGroups(std::size_t size, const gid_t* groups) {
#ifdef SYS_setgroups32
    return ::syscall(SYS_setgroups32, size, groups);
#else
    return ::syscall(SYS_setgroups, size, groups);
#endif
  }

  OwnerOf ownerOf(const boost::filesystem::path& path) const {
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 ? OwnerOf{status.st_uid, status.st_gid} : OwnerOf{};
  }

  testing::TempDir secret;  // only root may enter
  boost::filesystem::path victim = secret / "victim";

 private:
  std::vector<gid_t> formerGroups_;
};

TEST_F(OthersFolderTest, TheKernelRefusesWhatTheOwnerMayNotWrite) {
  const std::string written = kEntry41 + entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  const struct {
    const char* name;
    std::function<void(const boost::filesystem::path& log)> arrange;
    WhyNot whyNot;  // nothing where the entry is written
    std::string expected;
  } cases[] = {
      {"the owner's log",
       [](const auto& path) {
         writeFile(path, kEntry41);
         ASSERT_EQ(::chown(path.c_str(), kOwner, kOwner), 0);
       },
       std::nullopt, written},
      {"root's old log there", [](const auto& path) { writeFile(path, kEntry41); }, callFailed(EACCES), kEntry41},
      {"root's old log, which root's group may write",
       [](const auto& path) {
         writeFile(path, kEntry41);
         ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
       },
       callFailed(EACCES), kEntry41},
      {"a log the owner may only read",
       [](const auto& path) {
         writeFile(path, kEntry41);
         ASSERT_EQ(::chown(path.c_str(), kOwner, kOwner), 0);
         ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
       },
       callFailed(EACCES), kEntry41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boost::filesystem::remove(logPath);
    c.arrange(logPath);
    const EntryOutcome outcome = log.append(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(outcome.whyNot, c.whyNot);
    EXPECT_EQ(readFile(logPath), c.expected);
  }
}

TEST_F(OthersFolderTest, NewLogIsTheOwnersInTheFoldersGroup) {
  const std::vector<gid_t> groups = supplementaryGroups();
  log.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(supplementaryGroups(), groups);
  EXPECT_EQ(readFile(logPath), entryText(1, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
  EXPECT_EQ(ownerOf(logPath), (OwnerOf{kOwner, kGroup}));
  EXPECT_EQ(::geteuid(), 0U);
  EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0) << "the owner's rights were kept past the open";
  EXPECT_EQ(::setfsgid(static_cast<gid_t>(-1)), 0);
}

// The owner turns the log's name into a hard link to root's file and back
// into a plain file of theirs, as fast as it can, while root appends: no
// order of checks after the open can tell the two apart for sure, and the
// kernel refuses the link at the open itself. (Made by root here: where
// fs.protected_hardlinks is 0, the owner can make it too.)
TEST_F(OthersFolderTest, HardLinkToggledByTheOwnerNeverGetsAnEntry) {
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    const boost::filesystem::path linked = dir / "linked", plain = dir / "plain";
    while (!stop) {
      if (::link(victim.c_str(), linked.c_str()) == 0) static_cast<void>(::rename(linked.c_str(), logPath.c_str()));
      const int fd = ::open(plain.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0 && ::fchown(fd, kOwner, kOwner) == 0) static_cast<void>(::rename(plain.c_str(), logPath.c_str()));
      if (fd >= 0) ::close(fd);
    }
  });
  // How many go to the owner's plain files depends on the two threads'
  // speeds (under emulation, none may): only root's file is the point.
  for (int i = 0; i < 400; ++i) static_cast<void>(log.append(kOperation, INVALID_DATE_ON_DONGLE, kDetail));
  stop = true;
  owner.join();
  EXPECT_EQ(readFile(victim), kEntry41);
}

// A folder whose owner and mode cannot be told (its fstat fails) is taken
// for one others may write: a link at the log's name is not followed.
TEST_F(OperationLogTest, FolderThatCannotBeToldIsTakenForShared) {
  writeFile(dir / "target", kEntry41);
  boost::filesystem::create_symlink("target", logPath);
  LogCalls calls = testing::logCalls();
  calls.fstat = [fstat = calls.fstat, first = true](int fd, struct stat* status) mutable {
    if (!std::exchange(first, false)) return fstat(fd, status);
    errno = EIO;  // the folder's, the first asked
    return -1;
  };
  EXPECT_EQ(OperationLog(logPath, calls).append(kOperation, INVALID_DATE_ON_DONGLE, kDetail).whyNot,
            WhyNot(callFailed(ELOOP)));
  EXPECT_EQ(readFile(dir / "target"), kEntry41);
}

// The caller is the effective user: a run whose real user differs (a
// set-user-id program's, say) in a folder its effective user owns follows
// a link there as that user's own.
TEST_F(OperationLogTest, FolderOfTheEffectiveUserIsTheCallersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "a run of another effective user needs root";
  constexpr uid_t kEffective = 65534;
  writeFile(dir / "target", kEntry41);
  boost::filesystem::create_symlink("target", logPath);
  for (const boost::filesystem::path& path : {dir.path(), dir / "target", logPath}) {
    ASSERT_EQ(::lchown(path.c_str(), kEffective, kEffective), 0);
  }
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const int status = testing::exitStatusOfChild([this] {
    if (::setresuid(0, kEffective, 0) != 0) return 2;
    return OperationLog(logPath, testing::logCalls()).append(kOperation, INVALID_DATE_ON_DONGLE, kDetail).number ? 0
                                                                                                                 : 1;
  });
  EXPECT_EQ(status, 0) << "1: no entry, 2: the effective user could not be set";
  EXPECT_EQ(readFile(dir / "target"), kEntry41 + entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
}

// The log's name pointed, by its owner's own link, at a log on another disk
// while this append waits for its lock: a file there may have the same
// inode number as the old log (two fresh tmpfs number their files alike),
// and is still another file, which takes the entry.
TEST_F(OperationLogTest, LinkPointedAtALogOnAnotherDiskWhileWaitingMovesTheEntryThere) {
  namespace fs = boost::filesystem;
  const fs::path disks[] = {dir / "a", dir / "b"};
  for (const fs::path& disk : disks) fs::create_directory(disk);
  fs::create_symlink(disks[0] / "kvt_log", logPath);
  // In a mount namespace of the child's own: this machine's mounts stay as they are.
  const int outcome = testing::exitStatusOfChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    struct stat logs[2] = {};
    for (int i = 0; i < 2; ++i) {
      if (::mount("tmpfs", disks[i].c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
      writeFile(disks[i] / "kvt_log", kEntry41);
      if (::stat((disks[i] / "kvt_log").c_str(), &logs[i]) != 0) return 2;
    }
    if (logs[0].st_ino != logs[1].st_ino) return 78;
    const LogCalls calls = testing::beforeEachLock(testing::logCalls(), [&] {
      if (fs::read_symlink(logPath) == disks[0] / "kvt_log") {
        fs::create_symlink(disks[1] / "kvt_log", dir / "new_link");
        fs::rename(dir / "new_link", logPath);
      }
    });
    OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    const bool moved =
        readFile(disks[0] / "kvt_log") == kEntry41 &&
        readFile(disks[1] / "kvt_log") == kEntry41 + entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    return moved ? 0 : 1;
  });
  if (outcome == 77) GTEST_SKIP() << "no tmpfs can be mounted here (it needs root and mount namespaces)";
  if (outcome == 78) GTEST_SKIP() << "two fresh tmpfs number their first files differently here";
  EXPECT_EQ(outcome, 0);
}

// A log rotated while this append waited for another run's lock, for
// longer than the bound: the entry goes into the new log all the same.
TEST_F(OperationLogTest, LogRotatedAfterALongWaitForAWriterTakesTheEntry) {
  writeFile(logPath, kEntry41);
  testing::FakeTime time;
  std::optional<testing::LockHolder> writer(std::in_place, logPath.string(), testing::LockKind::OfdWrite);
  ASSERT_TRUE(writer->holding());
  time.onWait = [&] {
    if (time.waited() < 3 * kFirstLookAtLock || !writer) return;
    boost::filesystem::rename(logPath, logPath.string() + ".1");
    writer.reset();
  };
  OperationLog(logPath, time.calls()).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(readFile(logPath.string() + ".1"), kEntry41);
  EXPECT_EQ(readFile(logPath), entryText(1, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
}

// A log rotated each time it has been locked, for longer than the cap (as
// only someone who may write its folder can): after one pass begun past
// the cap, the entry goes nowhere rather than into a log that is gone.
TEST_F(OperationLogTest, LogRotatedAgainAndAgainPastTheCapGetsNoEntry) {
  writeFile(logPath, kEntry41);
  testing::FakeTime time;
  int rotations = 0;
  LogCalls calls = time.calls();
  calls = testing::beforeEachLock(calls, [&, sleep = calls.sleep] {
    boost::filesystem::rename(logPath, logPath.string() + "." + std::to_string(++rotations));
    sleep(std::chrono::milliseconds(1000));  // a rotation takes its time
  });
  OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(rotations, kLockWaitCap / std::chrono::milliseconds(1000) + 1);
  EXPECT_EQ(readFile(logPath.string() + ".1"), kEntry41);
  for (int i = 2; i <= rotations; ++i) EXPECT_EQ(readFile(logPath.string() + "." + std::to_string(i)), "") << i;
  EXPECT_FALSE(boost::filesystem::exists(logPath));
}

}  // namespace
}  // namespace keyinfo
