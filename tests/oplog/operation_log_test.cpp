// SPDX-License-Identifier: MIT
#include "oplog/operation_log.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "file_descriptor.h"
#include "oplog/last_number.h"
#include "support/child_process.h"
#include "support/fake_time.h"
#include "support/lease_holder.h"
#include "support/lock_holder.h"
#include "support/log_support.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using testing::entryText;
using testing::readFile;
using testing::writeFile;

const std::wstring kOperation = L"DONGLE QUERY EXPIRATION DATE";
const std::wstring kDetail = L"Retrieving expiration date from dongle failed.";

// An entry as an earlier run wrote it, with the given number line.
std::string earlierEntry(const std::string& numberLine) {
  return std::string(53, '-') + "\n" + numberLine + "\n" +
         "operation: DONGLE GET KEY\n"
         "time: 01/02/2015 10:00:00\n"
         "status/error code: 000-005\n"
         "status/error info: DONGLE_READ_ERROR\n";
}

const std::string kEntry41 = earlierEntry("op #41:");

std::string repeatLine(const std::string& line, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += line + "\n";
  return lines;
}

class OperationLogTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  boost::filesystem::path logPath = dir / "kvt_log";
  OperationLog log{logPath, testing::fixedLocalTime};
};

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

// Appends once in a child process whose files may grow to at most `limit`
// bytes, as on a disk that is full; SIGXFSZ ignored, so the write just fails.
void appendUnderFileSizeLimit(const OperationLog& log, std::uintmax_t limit) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit fileSize{limit, limit};
    static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) ::_exit(2);
    log.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Sets the append-only attribute on `path`, as `chattr +a` does, or clears
// it; false where the file system or the user cannot.
bool setAppendOnly(const boost::filesystem::path& path, bool on) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  int flags = 0;
  if (!fd.isOpen() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

// A disk that fills up before or inside the entry: the entry goes in whole
// or not at all, also into an append-only log, which cannot be cut back.
TEST_F(OperationLogTest, EntryThatDoesNotFitIsNotWrittenAtAll) {
  const std::string earlier = earlierEntry("op #41:");
  const std::string next = entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  const struct {
    std::uintmax_t room;  // bytes the file may still grow by
    std::string expected;
  } cases[] = {
      {0, earlier}, {1, earlier}, {next.size() / 2, earlier}, {next.size() - 1, earlier}, {next.size(), earlier + next},
  };
  for (const bool appendOnly : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(appendOnly ? "append-only, " : "") + "room " + std::to_string(c.room));
      setAppendOnly(logPath, false);
      writeFile(logPath, earlier);
      if (appendOnly && !setAppendOnly(logPath, true)) {
        GTEST_SKIP() << "the append-only attribute cannot be set here (it needs root and a file system that has it)";
      }
      appendUnderFileSizeLimit(log, earlier.size() + c.room);
      EXPECT_EQ(readFile(logPath), c.expected);
    }
  }
  setAppendOnly(logPath, false);
}

// Runs `work` in a child process with a tmpfs of `bytes` mounted over
// `folder`, in a mount namespace of its own, so that a disk fills up without
// touching this machine's. Gives the child's exit status: 0 when `work`
// returned true, 1 when it returned false, 77 when `work` or the child found
// it cannot do its part here.
int inChildWithSmallDisk(const boost::filesystem::path& folder, std::size_t bytes, const std::function<bool()>& work) {
  return testing::exitStatusOfChild(
      [&] {
        const std::string size = "size=" + std::to_string(bytes);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) {
          return 77;
        }
        return work() ? 0 : 1;
      },
      std::chrono::seconds(30));
}

// Writes to `path` until the disk is full.
void fillDisk(const boost::filesystem::path& path) {
  const FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  const std::string page(4096, 'f');
  while (fd.isOpen() && ::write(fd.get(), page.data(), page.size()) > 0) {
  }
}

// On a full disk the entry cannot be written whole. An append-only log,
// which no cut-back can shorten, must get none of it either: the room is
// reserved before anything is written.
TEST_F(OperationLogTest, EntryIsNotWrittenAtAllOnAFullDiskEvenWhereItCouldNotBeCutBack) {
  // The earlier text ends a little before a page boundary: the new entry
  // needs a page that the full disk cannot give.
  const std::string earlier = std::string(3900, 'x') + "\n" + kEntry41;
  const boost::filesystem::path disk = dir / "disk";
  boost::filesystem::create_directory(disk);
  for (const bool appendOnly : {false, true}) {
    SCOPED_TRACE(appendOnly ? "append-only" : "ordinary");
    const int outcome = inChildWithSmallDisk(disk, std::size_t{64} * 1024, [&] {
      const boost::filesystem::path path = disk / "kvt_log";
      writeFile(path, earlier);
      if (appendOnly && !setAppendOnly(path, true)) ::_exit(77);
      fillDisk(disk / "filler");
      OperationLog(path, testing::fixedLocalTime).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
      const bool untouched = readFile(path) == earlier;
      setAppendOnly(path, false);
      return untouched;
    });
    if (outcome == 77) GTEST_SKIP() << "no small disk with append-only files here (it needs root and mount namespaces)";
    EXPECT_EQ(outcome, 0);
  }
}

// A write that fails part way where no room could be reserved beforehand
// is cut back, unless another run has appended meanwhile (without the file
// lock): its entry is never cut.
TEST_F(OperationLogTest, WriteThatFailsPartWayIsCutBackUnlessAnotherEntryFollowed) {
  const std::string other = earlierEntry("op #50:");
  const struct {
    const char* name;
    bool anotherAppends;
    std::function<std::string(const std::string& firstHalf)> expected;
  } cases[] = {
      {"the disk fails part way", false, [](const std::string&) { return kEntry41; }},
      {"another run appends meanwhile", true,
       [&other](const std::string& firstHalf) { return kEntry41 + firstHalf + other; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(logPath, kEntry41);
    std::string firstHalf;
    int calls = 0;
    LogSeams seams;
    seams.localTime = testing::fixedLocalTime;
    seams.write = [&](int fd, const void* data, std::size_t count) -> ssize_t {
      if (++calls == 1) {
        firstHalf.assign(static_cast<const char*>(data), count / 2);
        return ::write(fd, data, count / 2);
      }
      if (c.anotherAppends) std::ofstream(logPath.string(), std::ios::binary | std::ios::app) << other;
      errno = EIO;
      return -1;
    };
    OperationLog(logPath, seams).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(readFile(logPath), c.expected(firstHalf));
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
  EXPECT_LE(read, static_cast<long long>(2 * TailReading{}.largestBlockBytes));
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
  for (const auto& c : cases) OperationLog(c.path, testing::fixedLocalTime).appendEntry(kOperation, 7, kDetail);
  EXPECT_EQ(testing::filesIn(dir.path()), (std::vector<std::string>{"fifo"}));
  EXPECT_EQ(testing::waitingAt(fifoReader), "");
  EXPECT_EQ(testing::waitingAt(terminal), "");
  ::close(fifoReader);
  ::close(terminal);
}

TEST_F(OperationLogTest, LockHeldElsewhereIsWaitedForOneSecondThenTheEntryIsWritten) {
  writeFile(logPath, kEntry41);
  const testing::LockHolder holder(logPath.string());
  ASSERT_TRUE(holder.holding());
  testing::FakeTime time;
  LogSeams seams;
  seams.localTime = testing::fixedLocalTime;
  seams.patience = time.patience();
  OperationLog(logPath, seams).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(time.waited(), std::chrono::milliseconds(1000));
  EXPECT_EQ(readFile(logPath), kEntry41 + entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
}

TEST_F(OperationLogTest, NoEntryWhenTheLocalTimeIsUnknown) {
  writeFile(logPath, kEntry41);
  const OperationLog withoutClock(logPath, []() -> boost::posix_time::ptime {
    throw std::runtime_error("could not convert calendar time to local time");
  });
  withoutClock.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(readFile(logPath), kEntry41);
  log.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(readFile(logPath), kEntry41 + entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
}

// Loading the time zone may block (TZ naming a FIFO): it happens before the
// log is locked, by the process or by the file lock.
TEST_F(OperationLogTest, LocalTimeIsReadBeforeTheLogIsLocked) {
  writeFile(logPath, kEntry41);
  const OperationLog otherLog(dir / "other_log", testing::fixedLocalTime);
  bool fileWasFree = false, processWasFree = false;
  std::future<void> otherAppend;  // outlives the append below, which a failing case makes it wait for
  LogSeams seams;
  seams.localTime = [&] {
    const FileDescriptor fd(::open(logPath.c_str(), O_RDONLY | O_CLOEXEC));
    fileWasFree = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    otherAppend = std::async(std::launch::async, [&] { otherLog.appendEntry(L"DONGLE GET KEY", 7, L""); });
    processWasFree = otherAppend.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    return testing::fixedLocalTime();
  };
  OperationLog(logPath, seams).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_TRUE(fileWasFree);
  EXPECT_TRUE(processWasFree);
  EXPECT_EQ(readFile(logPath), kEntry41 + entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
}

// Rotation between the status check and the open: the entry starts a new log.
TEST_F(OperationLogTest, LogThatGoesAwayAfterItsStatusIsMadeAfreshWithTheEntry) {
  namespace fs = boost::filesystem;
  const struct {
    const char* name;
    std::function<void(const fs::path&)> takeAway;
    std::string leftBehind;  // in kvt_log.1
  } cases[] = {
      {"renamed", [](const fs::path& path) { fs::rename(path, path.string() + ".1"); }, kEntry41},
      {"removed", [](const fs::path& path) { fs::remove(path); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "kvt_log.1");
    writeFile(logPath, kEntry41);
    LogSeams seams;
    seams.localTime = testing::fixedLocalTime;
    seams.pathStatus = [&c](const fs::path& path, boost::system::error_code& error) {
      fs::file_status status = fs::status(path, error);
      c.takeAway(path);
      return status;
    };
    OperationLog(logPath, seams).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(readFile(logPath), entryText(1, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
    EXPECT_EQ(readFile(dir / "kvt_log.1"), c.leftBehind);
  }
}

// A read lease held on the log by another process, as a file server or an
// indexer takes one: opening the log to write asks the holder to let go, and
// the append tries again until it has.
TEST_F(OperationLogTest, ReadLeaseHeldElsewhereIsWaitedForUntilItsHolderLetsGo) {
  writeFile(logPath, kEntry41);
  testing::LeaseHolder holder(logPath.string());
  if (!holder.holding()) GTEST_SKIP() << "no lease can be taken here (the file system or the kernel does not allow it)";
  log.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_TRUE(holder.endedAskedToLetGo());
  EXPECT_EQ(readFile(logPath), kEntry41 + entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
}

}  // namespace
}  // namespace keyinfo
