// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// An entry goes into the log whole or not at all: where the disk, a quota
// or a file-size limit leaves no room for it, nothing is written, also into
// an append-only log, which cannot be cut back.
#include "oplog/operation_log.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "common/file_descriptor.h"
#include "oplog/entry_outcome.h"
#include "support/child_process.h"
#include "support/fake_time.h"
#include "support/log_support.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

namespace fs = boost::filesystem;
using testing::entryText;
using testing::kDetail;
using testing::kOperation;
using testing::readFile;
using testing::writeFile;

const std::string kEarlier = testing::earlierEntry();
const std::string kNext = entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail);

// Sets the append-only attribute on `path`, as `chattr +a` does, or clears
// it; false where the file system or the user cannot.
bool setAppendOnly(const fs::path& path, bool on) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  int flags = 0;
  if (!fd.isOpen() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

class LogRoomTest : public ::testing::Test {
 protected:
  void TearDown() override { setAppendOnly(logPath, false); }

  // Appends once in a child process whose files may grow by at most `room`
  // bytes past the earlier entry, as on a disk that is full; SIGXFSZ is
  // ignored, so the write just fails.
  void appendWithRoomFor(std::uintmax_t room) const {
    const std::uintmax_t limit = kEarlier.size() + room;
    ASSERT_EQ(testing::exitStatusOfChild([&] {
                const rlimit fileSize{limit, limit};
                static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
                if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return 2;
                log.appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
                return 0;
              }),
              0);
  }

  testing::TempDir dir;
  fs::path logPath = dir / "kvt_log";
  OperationLog log{logPath, testing::logCalls()};
};

// Bytes the file may still grow by, and what the log holds after the append.
const struct {
  std::uintmax_t room;
  std::string expected;
} kRoomCases[] = {
    {0, kEarlier},
    {1, kEarlier},
    {kNext.size() / 2, kEarlier},
    {kNext.size() - 1, kEarlier},
    {kNext.size(), kEarlier + kNext},
};

TEST_F(LogRoomTest, EntryThatDoesNotFitIsNotWrittenAtAll) {
  for (const auto& c : kRoomCases) {
    SCOPED_TRACE("room " + std::to_string(c.room));
    writeFile(logPath, kEarlier);
    appendWithRoomFor(c.room);
    EXPECT_EQ(readFile(logPath), c.expected);
  }
}

TEST_F(LogRoomTest, AppendOnlyLogThatCannotTakeTheEntryIsLeftAsItWas) {
  writeFile(logPath, kEarlier);
  if (!setAppendOnly(logPath, true)) {
    GTEST_SKIP() << "the append-only attribute cannot be set here (it needs root and a file system that has it)";
  }
  for (const auto& c : kRoomCases) {
    SCOPED_TRACE("room " + std::to_string(c.room));
    setAppendOnly(logPath, false);
    writeFile(logPath, kEarlier);
    ASSERT_TRUE(setAppendOnly(logPath, true));
    appendWithRoomFor(c.room);
    EXPECT_EQ(readFile(logPath), c.expected);
  }
}

// What the file system says when asked to reserve the entry's room: no room
// (the disk, a quota, the largest file) means nothing is written; a file
// system that reserves nothing has its free blocks counted instead.
// The earlier entries, after a note that makes them end on a block boundary
// (4 KiB, a multiple of every block this rule counts): the entry's room is
// all past the log's last block.
const std::string kEndsOnABlock = std::string(4096 - 1 - kEarlier.size(), 'x') + "\n" + kEarlier;

TEST_F(LogRoomTest, ReservationThatFindsNoRoomWritesNothing) {
  const struct {
    int error;
    std::string expected;
  } cases[] = {
      {0, kEndsOnABlock + kNext},          {ENOSPC, kEndsOnABlock}, {EDQUOT, kEndsOnABlock}, {EFBIG, kEndsOnABlock},
      {EOPNOTSUPP, kEndsOnABlock + kNext},  // this disk has room
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    writeFile(logPath, kEndsOnABlock);
    LogCalls calls = testing::logCalls();
    calls.fallocate = [&c](int, int, off_t, off_t) {
      errno = c.error;
      return c.error == 0 ? 0 : -1;
    };
    OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(readFile(logPath), c.expected);
  }
}

// Where the log ends in data, the rest of its last block is its own: only
// the room past that block is reserved, and an entry that fits in it needs
// none (btrfs would write out the log's last page to reserve it). Where
// the log ends in a hole, or its last byte is NUL, the room is reserved
// from its end.
TEST_F(LogRoomTest, RoomIsReservedPastTheLastBlockOfData) {
  struct statvfs space = {};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &space), 0);
  const std::uint64_t block = space.f_frsize;
  if (block < 512 || block > 4096) GTEST_SKIP() << "this disk's blocks are " << block << " bytes";
  const std::string crossing = std::string(4096 - 35 - 1 - kEarlier.size(), 'x') + "\n" + kEarlier;
  const std::string nul = kEarlier + std::string(1, '\0');
  const struct {
    const char* name;
    std::string log;
    std::uint64_t hole;  // bytes of hole after it
    std::optional<std::uint64_t> reservedFrom;
  } cases[] = {
      {"an entry that fits the last block", kEarlier, 0, std::nullopt},
      {"an entry that crosses it", crossing, 0, 4096},
      {"a log that ends in a hole", kEarlier, 100, kEarlier.size() + 100},
      {"a log whose last byte is NUL", nul, 0, nul.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(logPath, c.log);
    if (c.hole > 0) fs::resize_file(logPath, c.log.size() + c.hole);
    LogCalls calls = testing::logCalls();
    std::optional<std::uint64_t> reservedFrom;
    calls.fallocate = [&](int fd, int mode, off_t offset, off_t length) {
      if (!reservedFrom) reservedFrom = static_cast<std::uint64_t>(offset);
      return ::fallocate(fd, mode, offset, length);
    };
    EXPECT_TRUE(OperationLog(logPath, calls).append(kOperation, INVALID_DATE_ON_DONGLE, kDetail).number);
    EXPECT_EQ(reservedFrom, c.reservedFrom);
  }
}

// A write may be interrupted by a signal before it writes anything, or
// write only part of what it was given: the rest is written after it, and
// the entry comes out whole.
TEST_F(LogRoomTest, InterruptedAndShortWritesAreCarriedOnToTheWholeEntry) {
  writeFile(logPath, kEarlier);
  int calls = 0;
  LogCalls failing = testing::logCalls();
  failing.write = [&calls](int fd, const void* data, std::size_t count) -> ssize_t {
    if (++calls % 2 == 1) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, data, std::min<std::size_t>(count, 50));
  };
  OperationLog(logPath, failing).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(readFile(logPath), kEarlier + kNext);
  EXPECT_GT(calls, 4);
}

// Runs that write without the lock append all the time, also while this
// run reserves its entry's room, whether it holds the lock or not: it
// reserves room beyond the entry for what they add meanwhile, and the entry
// is written, not lost.
TEST_F(LogRoomTest, EntryIsWrittenWhileRunsWithoutTheLockAppend) {
  const std::string other = testing::earlierEntry("op #50:");
  for (const bool lockHeldElsewhere : {false, true}) {
    SCOPED_TRACE(lockHeldElsewhere ? "the lock held elsewhere" : "the lock taken");
    writeFile(logPath, kEarlier);
    std::string expected = kEarlier;  // and what the others add, then the entry
    testing::FakeTime time;
    LogCalls calls = time.calls();
    if (lockHeldElsewhere) calls = testing::readerHoldsTheLock(time, calls);
    calls.fallocate = [&](int fd, int mode, off_t offset, off_t count) {
      std::ofstream(logPath.string(), std::ios::binary | std::ios::app) << other;
      expected += other;
      return ::fallocate(fd, mode, offset, count);
    };
    OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    expected += kNext;
    EXPECT_EQ(readFile(logPath), expected);
  }
}

// Lines of text that other runs append, `bytes` long in all.
void appendOthersLines(const fs::path& path, std::size_t bytes) {
  std::ofstream(path.string(), std::ios::binary | std::ios::app) << std::string(bytes - 1, 'o') << '\n';
}

// A run without the lock, while others append a great deal: 600 KiB during
// its reservation, more than half its headroom, and 500 KiB more before its
// write. It reserves again from where the end moved, so that its write
// still lands inside the room it reserved last.
TEST_F(LogRoomTest, WriteLandsInsideTheRoomReservedWhileOthersAppend) {
  writeFile(logPath, kEarlier);
  testing::FakeTime time;
  LogCalls calls = testing::readerHoldsTheLock(time, time.calls());
  std::vector<std::pair<off_t, off_t>> reserved;  // offset and length of each reservation
  off_t landedAt = -1;
  calls.fallocate = [&](int fd, int mode, off_t offset, off_t length) {
    if (reserved.empty()) appendOthersLines(logPath, std::size_t{600} * 1024);
    reserved.emplace_back(offset, length);
    return ::fallocate(fd, mode, offset, length);
  };
  calls.write = [&](int fd, const void* data, std::size_t count) {
    if (landedAt < 0) {
      appendOthersLines(logPath, std::size_t{500} * 1024);
      struct stat status = {};
      landedAt = ::fstat(fd, &status) == 0 ? status.st_size : 0;
    }
    return ::write(fd, data, count);
  };
  OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  ASSERT_FALSE(reserved.empty());
  EXPECT_LE(landedAt + static_cast<off_t>(kNext.size()), reserved.back().first + reserved.back().second);
  const std::string content = readFile(logPath);
  EXPECT_EQ(content.substr(content.size() - kNext.size()), kNext);
}

// Others appending more than half the headroom during every reservation:
// the room is never sure, and after a few tries the entry is not written.
TEST_F(LogRoomTest, ReservationWhoseEndKeepsMovingFindsNoRoom) {
  writeFile(logPath, kEarlier);
  testing::FakeTime time;
  LogCalls calls = testing::readerHoldsTheLock(time, time.calls());
  int reservations = 0;
  calls.fallocate = [&](int fd, int mode, off_t offset, off_t length) {
    ++reservations;
    appendOthersLines(logPath, std::size_t{600} * 1024);
    return ::fallocate(fd, mode, offset, length);
  };
  OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_GT(reservations, 1);
  EXPECT_EQ(readFile(logPath).find("op #42:"), std::string::npos) << "the entry was written";
}

// The file-size limit must leave room for the headroom of a run without
// the lock too, also where the file system would reserve past the limit
// (ext4 does; tmpfs refuses with EFBIG).
TEST_F(LogRoomTest, RunWithoutTheLockNeedsItsHeadroomWithinTheFileSizeLimit) {
  for (const bool lockHeldElsewhere : {false, true}) {
    SCOPED_TRACE(lockHeldElsewhere ? "the lock held elsewhere" : "the lock taken");
    writeFile(logPath, kEarlier);
    testing::FakeTime time;
    LogCalls calls = time.calls();
    if (lockHeldElsewhere) calls = testing::readerHoldsTheLock(time, calls);
    calls.getrlimit = [](int, struct rlimit* limit) {
      limit->rlim_cur = limit->rlim_max = kEarlier.size() + kNext.size() + 10;  // the entry fits, the headroom not
      return 0;
    };
    calls.fallocate = [](int, int, off_t, off_t) { return 0; };  // as ext4 would
    const EntryOutcome outcome = OperationLog(logPath, calls).append(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(outcome.whyNot, lockHeldElsewhere ? WhyNot(callFailed(EFBIG)) : std::nullopt);
    EXPECT_EQ(readFile(logPath), lockHeldElsewhere ? kEarlier : kEarlier + kNext);
  }
}

// A write that writes nothing and reports no error makes no progress: the
// append ends there, with nothing written, instead of trying for ever.
TEST_F(LogRoomTest, WriteThatWritesNothingEndsTheAppend) {
  writeFile(logPath, kEarlier);
  int calls = 0;
  LogCalls failing = testing::logCalls();
  failing.write = [&calls](int, const void*, std::size_t) -> ssize_t {
    if (++calls < 1000) return 0;
    errno = EIO;  // a way out for a loop that would not end
    return -1;
  };
  OperationLog(logPath, failing).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(readFile(logPath), kEarlier);
}

// A write that fails part way where no room could be reserved beforehand
// is cut back where it landed, also when another run appended just before
// it (without the file lock); but not when another run appended after it:
// its entry is never cut.
TEST_F(LogRoomTest, WriteThatFailsPartWayIsCutBackUnlessAnotherEntryFollowed) {
  enum class Another { DoesNotAppend, AppendsBefore, AppendsAfter };
  const std::string other = testing::earlierEntry("op #50:");
  const struct {
    const char* name;
    Another another;
    std::function<std::string(const std::string& firstHalf)> expected;
  } cases[] = {
      {"the disk fails part way", Another::DoesNotAppend, [](const std::string&) { return kEarlier; }},
      {"another run appends just before", Another::AppendsBefore,
       [&other](const std::string&) { return kEarlier + other; }},
      {"another run appends meanwhile", Another::AppendsAfter,
       [&other](const std::string& firstHalf) { return kEarlier + firstHalf + other; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(logPath, kEarlier);
    std::string firstHalf;
    int calls = 0;
    LogCalls failing = testing::logCalls();
    failing.write = [&](int fd, const void* data, std::size_t count) -> ssize_t {
      const auto appendOther = [&] { std::ofstream(logPath.string(), std::ios::binary | std::ios::app) << other; };
      if (++calls == 1) {
        if (c.another == Another::AppendsBefore) appendOther();
        firstHalf.assign(static_cast<const char*>(data), count / 2);
        return ::write(fd, data, count / 2);
      }
      if (c.another == Another::AppendsAfter) appendOther();
      errno = EIO;
      return -1;
    };
    OperationLog(logPath, failing).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(readFile(logPath), c.expected(firstHalf));
  }
}

// A full disk of each kind: tmpfs and ext4 reserve the entry's room ahead
// (fallocate), ext2 cannot, and its free blocks are counted instead. The
// second ext2 keeps 5 of its 512 blocks for a user of its own (uid 4242) and
// for whoever may use any blocks (CAP_SYS_RESOURCE), as ext2 keeps 5 % for
// root by default.
enum class Disk { Tmpfs, Ext4, Ext2, Ext2KeepingBlocks };
// Root may use the kept blocks; a container's root (root without
// CAP_SYS_RESOURCE) and another user may not.
enum class Caller { Root, ContainerRoot, OtherUser };
// Another run, which writes without the file lock, appends its entry at
// the given moment: while this run, holding the lock, reserves the entry's
// room; or just before this run's write, when it too writes without the
// lock (another process holds it).
enum class Interloper { None, DuringTheReservation, BeforeTheWrite };

// The earlier text ends 35 bytes before a block boundary: the entry needs a
// block more, and a write would fall short. Or it ends 35 bytes before ext2's
// twelfth block ends, so that the next block needs an index block too. Or the
// entry fits in the room the log's last block has left.
constexpr std::size_t kCrossesABlock = 4096 - 35;
constexpr std::size_t kNeedsAnIndexBlock = 12 * 1024 - 35;
const std::size_t kFitsInTheLastBlock = 4096 - kNext.size() - 10;

// What ext2 counts for an entry of under a block: the block it may fill, and
// three index blocks (single, double and triple indirect) that a new block
// may need.
constexpr std::uint64_t kCountedBlocks = 4;
constexpr std::uint64_t kKeptBlocks = 5;
constexpr uid_t kOtherUser = 65534;  // nobody

struct FullDiskCase {
  const char* name;
  Disk disk;
  bool appendOnly;  // where the log cannot be cut back, a write that falls short shows
  std::size_t logLength;
  std::optional<std::uint64_t> blocksLeftFree;  // on the full disk, the kept ones among them; or as full as it gets
  Caller caller;
  bool written;  // the entry, or nothing at all
  Interloper interloper = Interloper::None;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

// Drops CAP_SYS_RESOURCE from the caller's effective capabilities: root,
// but not allowed the blocks a file system keeps, as a container's root is.
bool dropResourceCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_SYS_RESOURCE / 32].effective &= ~(1U << (CAP_SYS_RESOURCE % 32));
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Another run's entry, appended to `path` as it writes: at once, whole.
const std::string kInterlopersEntry = testing::earlierEntry("op #42:");
void appendInterlopersEntry(const fs::path& path) {
  std::ofstream(path.string(), std::ios::binary | std::ios::app) << kInterlopersEntry;
}

class FullDiskTest : public LogRoomTest, public ::testing::WithParamInterface<FullDiskCase> {
 protected:
  // Mounts a fresh, small disk of the kind on `folder`: 0 when it is there,
  // 77 where this machine cannot make one.
  int mountDisk(Disk disk, const fs::path& folder) const {
    if (disk == Disk::Tmpfs)
      return testing::runCommand({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder.string()}) == 0 ? 0 : 77;
    const std::string image = (dir / "disk.img").string();
    const bool ext4 = disk == Disk::Ext4;
    const std::string kept = disk == Disk::Ext2KeepingBlocks ? "1" : "0";  // percent
    std::vector<std::string> mkfs{ext4 ? "mkfs.ext4" : "mkfs.ext2", "-q", "-F", "-b", "1024", "-m", kept, image, "512"};
    if (ext4) mkfs.insert(mkfs.begin() + 1, {"-O", "^has_journal"});  // a journal needs more blocks than the disk has
    if (testing::runCommand(mkfs) != 0 || testing::runCommand({"tune2fs", "-u", "4242", "-g", "4242", image}) != 0) {
      return 77;
    }
    return testing::runCommand({"mount", "-t", ext4 ? "ext4" : "ext2", "-o", "loop", image, folder.string()}) == 0 ? 0
                                                                                                                   : 77;
  }

  // The calls of a run with the interloper's entry appended at its moment,
  // when there is one and it comes; `interloped` says whether it came.
  static LogCalls interlopedCalls(const FullDiskCase& c, const fs::path& path, testing::FakeTime& time,
                                  const std::shared_ptr<bool>& interloped) {
    LogCalls calls = time.calls();
    if (c.interloper == Interloper::DuringTheReservation) {  // between the end's first look and its second
      calls.fallocate = [path, interloped](int fd, int mode, off_t offset, off_t count) {
        if (!std::exchange(*interloped, true)) appendInterlopersEntry(path);
        return ::fallocate(fd, mode, offset, count);
      };
      calls.fstatvfs = [path, interloped](int fd, struct statvfs* space) {
        if (!std::exchange(*interloped, true)) appendInterlopersEntry(path);
        return ::fstatvfs(fd, space);
      };
    } else if (c.interloper == Interloper::BeforeTheWrite) {
      calls = testing::readerHoldsTheLock(time, calls);  // this run gives up on the lock after the bound
      calls.write = [path, interloped](int fd, const void* data, std::size_t count) {
        if (!std::exchange(*interloped, true)) appendInterlopersEntry(path);
        return ::write(fd, data, count);
      };
    }
    return calls;
  }
};

std::uint64_t freeBlocks(const fs::path& folder) {
  struct statvfs space = {};
  return ::statvfs(folder.c_str(), &space) == 0 ? space.f_bfree : 0;
}

// Fills the disk that holds `folder` to its last block (pages into one file
// while they fit, then bytes into another, which needs no index block), then
// frees the last blocks of the first until `leftFree` are free.
void fillDisk(const fs::path& folder, std::uint64_t leftFree) {
  for (const std::size_t chunk : {std::size_t{4096}, std::size_t{1}}) {
    const FileDescriptor fd(
        ::open((folder / ("filler" + std::to_string(chunk))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    const std::string bytes(chunk, 'f');
    while (fd.isOpen() && ::write(fd.get(), bytes.data(), bytes.size()) > 0) {
    }
  }
  const fs::path pages = folder / "filler4096";
  while (freeBlocks(folder) < leftFree && fs::file_size(pages) >= 1024) {
    fs::resize_file(pages, fs::file_size(pages) - 1024);
  }
}

// Takes on who the case's caller is, in this child only, which ends once
// the append is checked: false where it cannot. The log is the caller's.
bool becomeCaller(Caller caller) {
  if (caller == Caller::ContainerRoot) return dropResourceCapability();
  return caller != Caller::OtherUser || (::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0);
}

TEST_P(FullDiskTest, EntryIsWrittenWholeOrNotAtAllOnAFullDisk) {
  const FullDiskCase& c = GetParam();
  const std::string earlier = std::string(c.logLength - 1 - kEarlier.size(), 'x') + "\n" + kEarlier;
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  // In a mount namespace of the child's own: this machine's mounts stay as they are.
  const int outcome = testing::exitStatusOfChild(
      [&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        if (const int mounted = mountDisk(c.disk, disk)) return mounted;
        const fs::path path = disk / "kvt_log";
        writeFile(path, earlier);
        if (c.caller == Caller::OtherUser && ::chown(path.c_str(), kOtherUser, kOtherUser) != 0) return 2;
        if (c.appendOnly && !setAppendOnly(path, true)) return 78;
        fillDisk(disk, c.blocksLeftFree.value_or(0));
        if (c.blocksLeftFree && freeBlocks(disk) != *c.blocksLeftFree) return 79;
        if (!becomeCaller(c.caller)) return 2;
        testing::FakeTime time;
        const auto interloped = std::make_shared<bool>(false);
        OperationLog(path, interlopedCalls(c, path, time, interloped))
            .appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
        return readFile(path) == earlier + (*interloped ? kInterlopersEntry : "") + (c.written ? kNext : "") ? 0 : 1;
      },
      std::chrono::seconds(60));
  if (outcome == 77)
    GTEST_SKIP() << "no disk of this kind can be mounted here (it needs root, mount namespaces, and for ext2 and ext4 "
                    "loop devices, mkfs and tune2fs)";
  if (outcome == 78) GTEST_SKIP() << "the append-only attribute cannot be set on this disk here";
  ASSERT_NE(outcome, 79) << "the disk was not left with " << c.blocksLeftFree.value_or(0) << " free blocks";
  EXPECT_EQ(outcome, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, FullDiskTest,
    ::testing::Values(FullDiskCase{"Tmpfs", Disk::Tmpfs, false, kCrossesABlock, 0, Caller::Root, false},
                      FullDiskCase{"TmpfsAppendOnly", Disk::Tmpfs, true, kCrossesABlock, 0, Caller::Root, false},
                      FullDiskCase{"Ext4AppendOnly", Disk::Ext4, true, kCrossesABlock, std::nullopt, Caller::Root,
                                   false},
                      FullDiskCase{"Ext2", Disk::Ext2, false, kCrossesABlock, 0, Caller::Root, false},
                      FullDiskCase{"Ext2AppendOnly", Disk::Ext2, true, kCrossesABlock, 0, Caller::Root, false},
                      FullDiskCase{"Ext2AppendOnlyOneBlockShortOfTheCount", Disk::Ext2, true, kCrossesABlock,
                                   kCountedBlocks - 1, Caller::Root, false},
                      // The rest of the log's last block is the log's: no block more is needed.
                      FullDiskCase{"Ext2AppendOnlyFittingItsLastBlockNeedsNoFreeBlock", Disk::Ext2, true,
                                   kFitsInTheLastBlock, 0, Caller::Root, true},
                      FullDiskCase{"Ext2AppendOnlyWithTheCountFree", Disk::Ext2, true, kCrossesABlock, kCountedBlocks,
                                   Caller::Root, true},
                      FullDiskCase{"Ext2AppendOnlyNeedingAnIndexBlockWithTheCountFree", Disk::Ext2, true,
                                   kNeedsAnIndexBlock, kCountedBlocks, Caller::Root, true},
                      // Only the blocks anyone may use count, whoever runs: root loses an
                      // entry that would have fitted, and a container's root, whom the
                      // file system refuses them, tears none.
                      FullDiskCase{"Ext2AppendOnlyRootLeavesTheKeptBlocks", Disk::Ext2KeepingBlocks, true,
                                   kCrossesABlock, kKeptBlocks, Caller::Root, false},
                      FullDiskCase{"Ext2AppendOnlyAContainersRootLeavesTheKeptBlocks", Disk::Ext2KeepingBlocks, true,
                                   kCrossesABlock, kKeptBlocks, Caller::ContainerRoot, false},
                      FullDiskCase{"Ext2AppendOnlyOthersLeaveTheKeptBlocks", Disk::Ext2KeepingBlocks, true,
                                   kCrossesABlock, kKeptBlocks, Caller::OtherUser, false},
                      FullDiskCase{"Ext2AppendOnlyWithTheCountFreeBesideTheKeptBlocks", Disk::Ext2KeepingBlocks, true,
                                   kCrossesABlock, kKeptBlocks + kCountedBlocks, Caller::ContainerRoot, true},
                      // Without the file lock, the entry's room is found where its write
                      // will land, past what another run wrote first.
                      FullDiskCase{"TmpfsAppendOnlyAnotherRunWritesDuringTheReservation", Disk::Tmpfs, true,
                                   kFitsInTheLastBlock, 0, Caller::Root, false, Interloper::DuringTheReservation},
                      FullDiskCase{"TmpfsAppendOnlyAnotherRunWritesFirst", Disk::Tmpfs, true, kFitsInTheLastBlock, 0,
                                   Caller::Root, false, Interloper::BeforeTheWrite},
                      FullDiskCase{"Ext4AppendOnlyAnotherRunWritesFirst", Disk::Ext4, true, kFitsInTheLastBlock,
                                   std::nullopt, Caller::Root, false, Interloper::BeforeTheWrite},
                      FullDiskCase{"Ext2AppendOnlyAnotherRunWritesFirst", Disk::Ext2, true, kFitsInTheLastBlock,
                                   kCountedBlocks, Caller::Root, false, Interloper::BeforeTheWrite}),
    [](const ::testing::TestParamInfo<FullDiskCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace keyinfo
