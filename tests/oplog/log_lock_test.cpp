// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// The lock between processes: whom an append waits for, and how long.
#include "oplog/log_lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "oplog/operation_log.h"
#include "support/child_process.h"
#include "support/fake_time.h"
#include "support/holding_process.h"
#include "support/lock_holder.h"
#include "support/log_audit.h"
#include "support/log_support.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using std::chrono::milliseconds;
using testing::entryText;
using testing::kDetail;
using testing::kOperation;
using testing::LockHolder;
using testing::LockKind;
using testing::readFile;
using testing::writeFile;

const std::string kEarlier = testing::earlierEntry();
const std::string kNext = entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail);

// The calls of `time`, counting the locks taken.
LogCalls countingLocks(testing::FakeTime& time, int& locksTaken) {
  LogCalls calls = time.calls();
  calls.fcntl = [&locksTaken, fcntl = calls.fcntl](int fd, int command, struct flock* lock) {
    const int result = fcntl(fd, command, lock);
    if (result == 0 && testing::isLockTry(command, *lock)) ++locksTaken;
    return result;
  };
  return calls;
}

class LogLockTest : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(logPath, kEarlier); }

  // Waits for writers passing the log's lock, finds the log rotated, and
  // meets `newLogsHolder`'s lock at the new log.
  void rotateAfterALongWait(short newLogsHolder);

  testing::TempDir dir;
  boost::filesystem::path logPath = dir / "kvt_log";
};

// A reader (who may only read the log) can take flock's locks, which are of
// another kind and cost nothing, and fcntl's read locks, which cost the
// bound; a writer's lock, while the log stands still, is waited for until
// it has stood still that long. Past either, the entry is written all the
// same, without the lock.
TEST_F(LogLockTest, ReadersLockCostsTheBoundAndAStillWritersItsBound) {
  const struct {
    const char* name;
    LockKind kind;
    milliseconds waited;
  } cases[] = {
      {"flock(1) --exclusive", LockKind::FlockToolExclusive, milliseconds(0)},
      {"flock(1) --shared", LockKind::FlockToolShared, milliseconds(0)},
      {"a reader's read lock (open file description)", LockKind::OfdRead, kReaderLockWait},
      {"a reader's read lock (process)", LockKind::PosixRead, kReaderLockWait},
      {"a writer's lock (open file description)", LockKind::OfdWrite, kLockWaitStalled},
      {"a writer's lock (process)", LockKind::PosixWrite, kLockWaitStalled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(logPath, kEarlier);
    const LockHolder holder(logPath.string(), c.kind);
    ASSERT_TRUE(holder.holding());
    testing::FakeTime time;
    int locksTaken = 0;
    OperationLog(logPath, countingLocks(time, locksTaken)).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(time.waited(), c.waited);
    EXPECT_EQ(locksTaken, c.waited == milliseconds(0) ? 1 : 0);
    EXPECT_EQ(readFile(logPath), kEarlier + kNext);
  }
}

// A writer that holds the lock while it appends entries (as when hundreds
// of runs queue for it, each in turn) is waited for past the bound, and
// the entry is numbered after the writer's last, under the lock.
TEST_F(LogLockTest, WriterIsWaitedForPastTheBoundAndTheLockTakenOnceItLetsGo) {
  std::optional<LockHolder> holder(std::in_place, logPath.string(), LockKind::OfdWrite);
  ASSERT_TRUE(holder->holding());
  const milliseconds workingFor = 3 * kFirstLookAtLock;
  std::string writersEntries;
  std::uint32_t writersNumber = 42;
  testing::FakeTime time;
  time.onWait = [&] {
    if (time.waited() >= workingFor) {
      holder.reset();                                                        // it has let go when reset returns
    } else if (time.waited() >= milliseconds(500) * (writersNumber - 41)) {  // an entry every half second
      const std::string entry = entryText(writersNumber++, L"DONGLE GET KEY", DONGLE_READ_ERROR, L"");
      std::ofstream(logPath.string(), std::ios::binary | std::ios::app) << entry;
      writersEntries += entry;
    }
  };
  int locksTaken = 0;
  OperationLog(logPath, countingLocks(time, locksTaken)).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_GE(time.waited(), workingFor);
  EXPECT_LT(time.waited(), workingFor + milliseconds(100)) << "the lock was not taken at the first try after";
  EXPECT_EQ(locksTaken, 1);
  EXPECT_EQ(readFile(logPath),
            kEarlier + writersEntries + entryText(writersNumber, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
}

// The lock in the way as the kernel tells it, scripted: a writer's that
// changes hands (where it starts) every half second for a while, then
// stays with one holder; or a reader's. A writer's is waited for while it
// changes hands, until one holder has kept it for its bound, within the cap.
TEST_F(LogLockTest, WritersLockIsWaitedForWhileItChangesHandsWithinTheCap) {
  const milliseconds threeSeconds = 3 * kFirstLookAtLock;
  const struct {
    const char* name;
    short kind;
    milliseconds changesFor;
    milliseconds waitedAtLeast, waitedAtMost;
  } cases[] = {
      {"a writer's, never changing hands", F_WRLCK, milliseconds(0), kLockWaitStalled, kLockWaitStalled},
      {"a writer's, changing hands for three seconds", F_WRLCK, threeSeconds, threeSeconds + kLockWaitStalled,
       threeSeconds + kLockWaitStalled + milliseconds(600)},
      {"a writer's, changing hands for ever", F_WRLCK, 2 * kLockWaitCap, kLockWaitCap, kLockWaitCap},
      {"a reader's, changing hands for ever", F_RDLCK, 2 * kLockWaitCap, kReaderLockWait, kReaderLockWait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(logPath, kEarlier);
    testing::FakeTime time;
    LogCalls calls = time.calls();
    calls.fcntl = [&, fcntl = calls.fcntl](int fd, int command, struct flock* lock) {
      if (command == F_OFD_GETLK) {
        lock->l_type = c.kind;
        lock->l_start = 1000 + std::min(time.waited(), c.changesFor) / milliseconds(500);
        lock->l_len = 0;
        lock->l_pid = -1;
        return 0;
      }
      if (testing::isLockTry(command, *lock)) return time.refuse(command);
      return fcntl(fd, command, lock);
    };
    OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_GE(time.waited(), c.waitedAtLeast);
    EXPECT_LE(time.waited(), c.waitedAtMost);
    EXPECT_EQ(readFile(logPath), kEarlier + kNext);
  }
}

// A holder that keeps the lock while runs that gave up on it append without
// it: their entries are no sign of the holder's progress, and the wait
// ends as if the log stood still.
TEST_F(LogLockTest, RunsWritingWithoutTheLockDoNotStretchTheWait) {
  const struct {
    const char* name;
    LockKind kind;
    milliseconds waited;
  } cases[] = {
      {"a writer's lock", LockKind::OfdWrite, kLockWaitStalled},
      {"a reader's lock", LockKind::OfdRead, kReaderLockWait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(logPath, kEarlier);
    const LockHolder holder(logPath.string(), c.kind);
    ASSERT_TRUE(holder.holding());
    testing::FakeTime time;
    std::string others;
    std::uint32_t number = 41;
    time.onWait = [&] {
      const std::string entry = entryText(++number, L"DONGLE GET KEY", DONGLE_READ_ERROR, L"");
      std::ofstream(logPath.string(), std::ios::binary | std::ios::app) << entry;
      others += entry;
    };
    OperationLog(logPath, time.calls()).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(time.waited(), c.waited);
    EXPECT_EQ(readFile(logPath), kEarlier + others + entryText(number + 1, kOperation, INVALID_DATE_ON_DONGLE, kDetail))
        << "the entry does not follow the others'";
  }
}

// What a run of keyinfo in a child process does to hold the lock from just
// before its write until let go: in a PID namespace of its own, as PID 1,
// where `ownPidNamespace` says so.
std::function<void(int ready, int release)> appendHoldingTheLock(const boost::filesystem::path& logPath,
                                                                 bool ownPidNamespace) {
  return [logPath, ownPidNamespace](int ready, int release) {
    if (ownPidNamespace) {
      if (::unshare(CLONE_NEWPID) != 0) ::_exit(1);
      const pid_t first = ::fork();  // the namespace's PID 1
      if (first != 0) ::_exit(first > 0 && testing::waitWithDeadline(first, std::chrono::minutes(1)) ? 0 : 1);
    }
    LogCalls calls = testing::logCalls();
    calls.write = [ready, release](int fd, const void* data, std::size_t count) {
      char byte = 0;
      if (::write(ready, "y", 1) != 1 || ::read(release, &byte, 1) != 0) ::_exit(1);
      return ::write(fd, data, count);
    };
    OperationLog(logPath, calls).appendEntry(L"DONGLE GET KEY", DONGLE_READ_ERROR, L"");
  };
}

// Whether this process may make PID namespaces (root may).
bool pidNamespacesCanBeMade() {
  return testing::exitStatusOfChild([] { return ::unshare(CLONE_NEWPID) == 0 ? 0 : 1; }) == 0;
}

// Runs pass the lock from one to the next: a run waiting meanwhile sees it
// change hands, for each run's lock starts at a mark of its own, also where
// the runs have one process id (each PID 1 of a namespace of its own, as a
// container's first process is), and waits past the stall of a lock that
// stays with one holder.
TEST_F(LogLockTest, LockPassedFromRunToRunIsSeenToChangeHands) {
  for (const bool ownPidNamespaces : {false, true}) {
    SCOPED_TRACE(ownPidNamespaces ? "each run PID 1 of a namespace of its own" : "runs of their own process ids");
    if (ownPidNamespaces && !pidNamespacesCanBeMade()) {
      std::cout << "skipped: no PID namespace can be made here (it needs root)\n";
      continue;
    }
    writeFile(logPath, kEarlier);
    std::optional<testing::HoldingProcess> first(std::in_place, appendHoldingTheLock(logPath, ownPidNamespaces));
    ASSERT_TRUE(first->holding());
    // Started now, while no append of this process holds its lock of the
    // process (a child forked later would find it held for ever).
    std::optional<testing::HoldingProcess> second(std::in_place, appendHoldingTheLock(logPath, ownPidNamespaces),
                                                  testing::HoldingProcess::Await::Nothing);
    const milliseconds passedOn = kLockWaitStalled / 2, letGo = passedOn + kLockWaitStalled * 3 / 4;
    testing::FakeTime time;
    time.onWait = [&] {
      if (first && time.waited() >= passedOn) {
        first.reset();  // its entry written, its lock let go: the second run takes it
        ASSERT_TRUE(second->awaitHolding());
      } else if (!first && second && time.waited() >= letGo) {
        second.reset();
      }
    };
    int locksTaken = 0;
    OperationLog(logPath, countingLocks(time, locksTaken)).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(locksTaken, 1) << "gave up on the second run's lock";
    EXPECT_GE(time.waited(), letGo);
    const std::string others = entryText(42, L"DONGLE GET KEY", DONGLE_READ_ERROR, L"") +
                               entryText(43, L"DONGLE GET KEY", DONGLE_READ_ERROR, L"");
    EXPECT_EQ(readFile(logPath), kEarlier + others + entryText(44, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
  }
}

// The lock in the way, scripted for each log by its inode as `time` goes
// on: nothing where it is free, else the lock the kernel would tell of.
using LockInTheWay = std::function<std::optional<struct flock>(ino_t log)>;

// A writer's lock that changes hands every half second, starting at a mark
// of its holder's; or one that stays with its holder.
std::optional<struct flock> writersLock(testing::FakeTime& time, bool changingHands) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_start = (off_t{1} << 32) + (changingHands ? time.waited() / milliseconds(500) : 0);
  lock.l_pid = -1;
  return lock;
}

// The calls of `time`, with the lock in the way of each log as `inTheWay`
// scripts it, counting the locks taken.
LogCalls scriptedLocks(testing::FakeTime& time, LockInTheWay inTheWay, int& locksTaken) {
  LogCalls calls = time.calls();
  calls.fcntl = [&time, &locksTaken, inTheWay = std::move(inTheWay), fcntl = calls.fcntl](int fd, int command,
                                                                                          struct flock* lock) {
    struct stat log = {};
    ::fstat(fd, &log);
    const std::optional<struct flock> held = inTheWay(log.st_ino);
    if (held && command == F_OFD_GETLK) *lock = *held;
    if (held && command == F_OFD_GETLK) return 0;
    if (held && testing::isLockTry(command, *lock)) return time.refuse(command);
    const int result = fcntl(fd, command, lock);
    if (result == 0 && testing::isLockTry(command, *lock)) ++locksTaken;
    return result;
  };
  return calls;
}

ino_t inodeOf(const boost::filesystem::path& path) {
  struct stat status = {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The waits as the docs state them: a reader's lock costs a second, a
// writer's that stays with its holder ten seconds, writers passing the
// lock among themselves a minute, and a lease holder that never lets go a
// second (and the entry).
TEST_F(LogLockTest, TheWaitsAreASecondTenSecondsAndAMinute) {
  const struct {
    const char* name;
    std::function<std::optional<struct flock>(testing::FakeTime&)> inTheWay;
    bool leaseHeld;
    milliseconds waited;
  } cases[] = {
      {"a reader's lock",
       [](testing::FakeTime&) {
         struct flock lock = {};
         lock.l_type = F_RDLCK;
         return std::optional(lock);
       },
       false, milliseconds(1000)},
      {"a writer's lock that stays", [](testing::FakeTime& time) { return writersLock(time, false); }, false,
       milliseconds(10000)},
      {"writers passing the lock for ever", [](testing::FakeTime& time) { return writersLock(time, true); }, false,
       milliseconds(60000)},
      {"a lease never let go", [](testing::FakeTime&) { return std::optional<struct flock>(); }, true,
       milliseconds(1000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(logPath, kEarlier);
    testing::FakeTime time;
    int locksTaken = 0;
    const LockInTheWay inTheWay = [&](ino_t) { return c.inTheWay(time); };
    LogCalls calls = scriptedLocks(time, inTheWay, locksTaken);
    if (c.leaseHeld) {
      calls.openat = [open = calls.openat](int folder, const char* name, int flags, mode_t mode) {
        if ((flags & O_PATH) != 0) return open(folder, name, flags, mode);
        errno = EWOULDBLOCK;
        return -1;
      };
    }
    OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(time.waited(), c.waited);
    EXPECT_EQ(readFile(logPath), c.leaseHeld ? kEarlier : kEarlier + kNext);
  }
}

// Each wait can change alone: a reader's lock costs its own wait, counted
// from the append's start, and no wait ends before the first look; so too
// where no timer can wake a wait, and the lock is tried after pauses.
TEST_F(LogLockTest, EachWaitChangesAlone) {
  const milliseconds second(1000);
  const struct {
    const char* name;
    milliseconds firstLook, reader, stalled;
    short kind;
    milliseconds waited;
  } cases[] = {
      {"a reader's wait past the first look", second, 3 * second, 10 * second, F_RDLCK, 3 * second},
      {"a reader's wait short of the first look", 2 * second, second, 10 * second, F_RDLCK, 2 * second},
      {"a writer's stall short of the first look", 2 * second, second, second, F_WRLCK, 2 * second},
      {"a writer's stall of its own", second, second, 4 * second, F_WRLCK, 4 * second},
  };
  for (const bool timer : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (timer ? "" : ", with no timer"));
      writeFile(logPath, kEarlier);
      testing::FakeTime time;
      int locksTaken = 0;
      LogCalls calls = scriptedLocks(
          time,
          [&](ino_t) {
            std::optional<struct flock> lock = writersLock(time, false);
            lock->l_type = c.kind;
            return lock;
          },
          locksTaken);
      if (!timer) {
        calls.timer_create = [](clockid_t, struct sigevent*, timer_t*) {
          errno = EAGAIN;
          return -1;
        };
      }
      Patience patience;
      patience.firstLook = c.firstLook;
      patience.reader = c.reader;
      patience.stalled = c.stalled;
      OperationLog(logPath, calls, patience).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
      EXPECT_EQ(time.waited(), c.waited);
      EXPECT_EQ(readFile(logPath), kEarlier + kNext);
    }
}

// A writer's stall counts from the log's opening, not from the first try
// at its lock: after a lease held for 0.9 s, a writer that keeps the lock
// costs ten seconds in all.
TEST_F(LogLockTest, WritersStallCountsFromTheLogsOpening) {
  testing::FakeTime time;
  int locksTaken = 0;
  const LockInTheWay stillWriter = [&](ino_t) { return writersLock(time, false); };
  LogCalls calls = scriptedLocks(time, stillWriter, locksTaken);
  calls.openat = [&time, open = calls.openat](int folder, const char* name, int flags, mode_t mode) {
    if ((flags & O_PATH) == 0 && time.waited() < milliseconds(900)) {
      errno = EWOULDBLOCK;
      return -1;
    }
    return open(folder, name, flags, mode);
  };
  OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(time.waited(), kLockWaitStalled);
  EXPECT_EQ(readFile(logPath), kEarlier + kNext);
}

// A log rotated after a long wait for writers passing its lock: the new
// log's waits start when it is opened. A lease on the new log for half a
// second, then a writer holding its lock for 2.5 s, are waited for, and the
// entry written under the lock; a reader's lock there costs its whole wait
// (here one longer than the first look), counted from the new log's opening.
TEST_F(LogLockTest, RotationStartsTheWaitAgainAtTheNewLog) {
  for (const short newLogsHolder : {short{F_WRLCK}, short{F_RDLCK}}) {
    SCOPED_TRACE(newLogsHolder == F_WRLCK ? "a writer at the new log" : "a reader at the new log");
    writeFile(logPath, kEarlier);
    boost::filesystem::remove(logPath.string() + ".1");
    rotateAfterALongWait(newLogsHolder);
  }
}

void LogLockTest::rotateAfterALongWait(short newLogsHolder) {
  const ino_t old = inodeOf(logPath);
  const milliseconds rotatedAt(11700), leaseLetGoAt = rotatedAt + milliseconds(500),
                                       newLogLetGoAt = rotatedAt + milliseconds(2500);
  Patience patience;
  patience.reader = 3 * patience.firstLook;
  testing::FakeTime time;
  time.onWait = [&] {
    if (time.waited() >= rotatedAt && inodeOf(logPath) == old) {
      boost::filesystem::rename(logPath, logPath.string() + ".1");
      writeFile(logPath, "");
    }
  };
  int locksTaken = 0;
  LogCalls calls = scriptedLocks(
      time,
      [&](ino_t log) -> std::optional<struct flock> {
        if (log == old) return time.waited() < rotatedAt ? writersLock(time, true) : std::nullopt;
        std::optional<struct flock> held = writersLock(time, false);
        held->l_type = newLogsHolder;
        return newLogsHolder == F_RDLCK || time.waited() < newLogLetGoAt ? held : std::nullopt;
      },
      locksTaken);
  calls.openat = [&, open = calls.openat](int folder, const char* name, int flags, mode_t mode) {
    if ((flags & O_PATH) == 0 && inodeOf(logPath) != old && time.waited() < leaseLetGoAt) {
      errno = EWOULDBLOCK;
      return -1;
    }
    return open(folder, name, flags, mode);
  };
  OperationLog(logPath, calls, patience).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  if (newLogsHolder == F_WRLCK) {
    EXPECT_EQ(locksTaken, 2) << "the new log's lock was not waited for";
    EXPECT_GE(time.waited(), newLogLetGoAt);
  } else {
    EXPECT_EQ(locksTaken, 1);
    EXPECT_EQ(time.waited(), leaseLetGoAt - milliseconds(500) + patience.reader);
  }
  EXPECT_EQ(readFile(logPath.string() + ".1"), kEarlier);
  EXPECT_EQ(readFile(logPath), entryText(1, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
}

// Writers pass the old log's lock among themselves past the cap, and the
// log was rotated meanwhile: the run gives up on the old log at the cap,
// and has one pass at the new log, with a full first look at its lock.
TEST_F(LogLockTest, RotationFoundAtTheCapGetsOnePassAtTheNewLog) {
  const struct {
    const char* name;
    bool newLogHeld;
    milliseconds waited;
    int locksTaken;
  } cases[] = {
      {"the new log's lock free", false, kLockWaitCap, 1},
      {"the new log's lock held by a writer", true, kLockWaitCap + kFirstLookAtLock, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(logPath, kEarlier);
    boost::filesystem::remove(logPath.string() + ".1");
    const ino_t old = inodeOf(logPath);
    testing::FakeTime time;
    time.onWait = [&] {
      if (time.waited() >= kLockWaitCap / 2 && inodeOf(logPath) == old) {
        boost::filesystem::rename(logPath, logPath.string() + ".1");
      }
    };
    int locksTaken = 0;
    const LogCalls calls = scriptedLocks(
        time,
        [&](ino_t log) -> std::optional<struct flock> {
          if (log == old || c.newLogHeld) return writersLock(time, log == old);
          return std::nullopt;
        },
        locksTaken);
    OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(time.waited(), c.waited);
    EXPECT_EQ(locksTaken, c.locksTaken);
    EXPECT_EQ(readFile(logPath.string() + ".1"), kEarlier);
    EXPECT_EQ(readFile(logPath), entryText(1, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
  }
}

// What the kernel may say of a lock in the way, and when, scripted: every
// try fails until `freeAt`, with `refusal` (EAGAIN, or EACCES, which POSIX
// allows too), and the holder's kind is told as `kind` (F_UNLCK: it let go
// between the try and the question).
TEST_F(LogLockTest, LockInTheWayIsWaitedForAsItsKindSays) {
  const struct {
    const char* name;
    int refusal;
    short kind;
    milliseconds freeAt;
    bool locked;
  } cases[] = {
      {"a writer, refused with EAGAIN", EAGAIN, F_WRLCK, 3 * kFirstLookAtLock, true},
      {"a writer, refused with EACCES", EACCES, F_WRLCK, 3 * kFirstLookAtLock, true},
      {"let go just before each question", EAGAIN, F_UNLCK, 3 * kFirstLookAtLock, true},
      {"a reader", EAGAIN, F_RDLCK, 3 * kFirstLookAtLock, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(logPath, kEarlier);
    testing::FakeTime time;
    int locksTaken = 0;
    LogCalls calls = countingLocks(time, locksTaken);
    calls.fcntl = [&, fcntl = calls.fcntl](int fd, int command, struct flock* lock) {
      if (command == F_OFD_GETLK) {
        lock->l_type = c.kind;
        return 0;
      }
      if (testing::isLockTry(command, *lock) && time.waited() < c.freeAt) return time.refuse(command, c.refusal);
      return fcntl(fd, command, lock);
    };
    OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(locksTaken, c.locked ? 1 : 0);
    EXPECT_EQ(time.waited(), c.locked ? c.freeAt : kReaderLockWait);
    EXPECT_EQ(readFile(logPath), kEarlier + kNext);
  }
}

// Twenty runs at once beside a reader's lock, held by a process that keeps
// busy (running or ready to run, as a tracer's or a spinning process is),
// while each run that gives up grows the log: each pays the bound, and
// every entry comes out whole. In real time, with a deadline of five times
// the bound, well under a writer's.
TEST_F(LogLockTest, ReadersLockCostsEachOfTwentyRunsAtOnceTheBound) {
  constexpr int kRuns = 20;
  const LockHolder reader(logPath.string(), LockKind::OfdRead, LockHolder::Busy::Yes);
  ASSERT_TRUE(reader.holding());
  const milliseconds deadline = 5 * kReaderLockWait;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<int> statuses = testing::exitStatusesOfChildren(
      kRuns,
      [this](int) {
        OperationLog(logPath, testing::logCalls()).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
        return 0;
      },
      deadline);
  EXPECT_EQ(statuses, std::vector<int>(kRuns, 0)) << "a run was past the deadline (-1)";
  EXPECT_LT(std::chrono::steady_clock::now() - started, deadline);
  // A run without the lock may find another's entry half written, take its
  // unended line for a note and end it: a blank line between whole entries.
  std::string log = readFile(logPath);
  for (std::size_t blank; (blank = log.find("\n\n")) != std::string::npos;) log.erase(blank, 1);
  const testing::LogAudit audit = testing::auditLog(log);
  EXPECT_EQ(audit.numbers.size(), static_cast<std::size_t>(kRuns + 1));
  EXPECT_EQ(audit.brokenPieces, 0U);
}

}  // namespace
}  // namespace keyinfo
