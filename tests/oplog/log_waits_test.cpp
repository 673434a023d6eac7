// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// What an append waits for, and for how long, in real time: a reader's
// lock on the log, a writer's, and a lease another process holds on it.
// Each wait has a bound, and a wait for the lock is made in the kernel.
#include "oplog/operation_log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/fake_time.h"
#include "support/lease_holder.h"
#include "support/lock_holder.h"
#include "support/log_support.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using std::chrono::milliseconds;
using testing::entryText;
using testing::kDetail;
using testing::kOperation;
using testing::readFile;
using testing::writeFile;

const std::string kEarlier = testing::earlierEntry();
const std::string kNext = entryText(42, kOperation, INVALID_DATE_ON_DONGLE, kDetail);

class LogWaitsTest : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(logPath, kEarlier); }

  // Appends in a child process with the real clock and waits, which must end
  // well within twice the lease's and a reader's waits: the child's end, or
  // nothing when it did not.
  testing::ChildEnd appendInRealTime() const {
    return testing::runInChild(
        [this] {
          OperationLog(logPath, testing::logCalls()).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
          return 0;
        },
        2 * (kLeaseWait + kReaderLockWait));
  }

  // Appends once with `time` telling and waiting, and checks that the
  // waits added up to the longer of the lease's and a reader's, which
  // start together, and the entry followed.
  void appendWaitingTheBound(testing::FakeTime& time) const {
    OperationLog(logPath, time.calls()).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(time.waited(), std::max(kLeaseWait, kReaderLockWait));
    EXPECT_EQ(readFile(logPath), kEarlier + kNext);
  }

  testing::TempDir dir;
  boost::filesystem::path logPath = dir / "kvt_log";
};

// The wait between tries is a real pause: a second's wait costs the
// processor next to nothing, as it would not were the tries made in a spin.
TEST_F(LogWaitsTest, ReadersLockIsWaitedForWithoutSpinning) {
  const testing::LockHolder holder(logPath.string(), testing::LockKind::OfdRead);
  ASSERT_TRUE(holder.holding());
  const testing::ChildEnd end = appendInRealTime();
  ASSERT_EQ(end.exitStatus, 0) << "the append did not end within twice the bound";
  EXPECT_GE(end.wallTime, kReaderLockWait);
  EXPECT_LT(end.cpuTime, end.wallTime / 4) << "wall " << end.wallTime.count() << " ms";
  EXPECT_EQ(readFile(logPath), kEarlier + kNext);
}

// A wait for a writer's lock is made in the kernel, which hands the lock
// on when it is let go: the run takes no pause at all.
TEST_F(LogWaitsTest, WritersLockIsWaitedForInTheKernelWithoutAPause) {
  std::optional<testing::LockHolder> writer(std::in_place, logPath.string(), testing::LockKind::OfdWrite);
  ASSERT_TRUE(writer->holding());
  LogCalls calls = testing::logCalls();
  std::vector<milliseconds> pauses;
  calls.sleep = [&pauses, sleep = calls.sleep](milliseconds pause) {
    pauses.push_back(pause);
    sleep(pause);
  };
  int waits = 0, taken = 0;
  std::thread letGo;
  calls.fcntl = [&, fcntl = calls.fcntl](int fd, int command, struct flock* lock) {
    if (command == F_OFD_SETLKW && waits++ == 0) letGo = std::thread([&writer] { writer->end(); });
    const int result = fcntl(fd, command, lock);
    if (result == 0 && testing::isLockTry(command, *lock)) ++taken;
    return result;
  };
  OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  if (letGo.joinable()) letGo.join();
  EXPECT_GE(waits, 1) << "the lock was never waited for in the kernel";
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(pauses, std::vector<milliseconds>{});
  EXPECT_EQ(readFile(logPath), kEarlier + kNext);
}

// Where no timer can be made to wake a wait in the kernel (no signal may
// be queued: RLIMIT_SIGPENDING 0), the run tries again after pauses, and a
// reader's lock still costs it only its wait.
TEST_F(LogWaitsTest, WithoutATimerTheLockIsTriedAgainAfterPauses) {
  const testing::LockHolder reader(logPath.string(), testing::LockKind::OfdRead);
  ASSERT_TRUE(reader.holding());
  const int status = testing::exitStatusOfChild(
      [this] {
        const struct rlimit none = {0, 0};
        if (::setrlimit(RLIMIT_SIGPENDING, &none) != 0) return 3;
        LogCalls calls = testing::logCalls();
        int timerError = 0;
        calls.timer_create = [&timerError, create = calls.timer_create](clockid_t clock, struct sigevent* event,
                                                                        timer_t* timer) {
          const int result = create(clock, event, timer);
          timerError = result == 0 ? 0 : errno;
          return result;
        };
        std::size_t pauses = 0;
        calls.sleep = [&pauses, sleep = calls.sleep](milliseconds pause) {
          ++pauses;
          sleep(pause);
        };
        OperationLog(logPath, calls).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
        if (timerError != EAGAIN) return 2;
        return pauses > 0 ? 0 : 1;
      },
      5 * kReaderLockWait);
  if (status == 2) GTEST_SKIP() << "the kernel made a timer with no signal left to queue";
  EXPECT_EQ(status, 0) << "1: no pause was made, 3: the limit could not be set, -1: past the deadline";
  EXPECT_EQ(readFile(logPath), kEarlier + kNext);
}

// Whether the process holds a POSIX timer, as the kernel's record of them
// (/proc/self/timers) says; nothing where it has none.
std::optional<bool> holdsATimer() {
  std::ifstream timers("/proc/self/timers");
  if (!timers) return std::nullopt;
  std::string line;
  return static_cast<bool>(std::getline(timers, line));
}

std::atomic<int> caughtAfterTheAppend{0};
extern "C" void countCaught(int /*signal*/) { ++caughtAfterTheAppend; }

// The signal that wakes a wait for the lock goes to the waiting thread
// alone: another thread blocked meanwhile (as the zone's thread may be) is
// not woken by it. Once the append is over, the signal's handler, the
// thread's mask (here, one that blocks the signal) and the process's
// timers are as they were.
TEST_F(LogWaitsTest, WaitsWakeReachesNoOtherThreadAndLeavesNothingBehind) {
  const testing::LockHolder reader(logPath.string(), testing::LockKind::OfdRead);
  ASSERT_TRUE(reader.holding());
  const int status = testing::exitStatusOfChild(
      [this] {
        struct sigaction former = {};
        former.sa_handler = countCaught;
        former.sa_flags = SA_RESTART;
        sigemptyset(&former.sa_mask);
        int ends[2];
        if (::sigaction(SIGRTMIN, &former, nullptr) != 0 || ::pipe(ends) != 0) return 9;
        bool maskKept = false;
        std::thread appender([&] {
          sigset_t only, after;
          sigemptyset(&only);
          sigaddset(&only, SIGRTMIN);
          ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
          OperationLog(logPath, testing::logCalls()).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
          ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
          maskKept = sigismember(&after, SIGRTMIN) == 1;
          if (::write(ends[1], "y", 1) != 1) maskKept = false;
        });
        char byte = 0;
        const ssize_t got = ::read(ends[0], &byte, 1);  // woken by nothing but the appender's byte
        appender.join();
        struct sigaction now = {};
        ::sigaction(SIGRTMIN, nullptr, &now);
        if (got != 1) return 1;
        if (!maskKept) return 2;
        if (now.sa_handler != countCaught || (now.sa_flags & SA_RESTART) == 0) return 3;
        if (caughtAfterTheAppend != 0) return 4;
        if (holdsATimer().value_or(false)) return 5;
        return 0;
      },
      5 * kReaderLockWait);
  EXPECT_EQ(status, 0) << "1: another thread was woken, 2: the mask, 3: the handler, 4: a signal came late, "
                          "5: a timer was left, -1: the wait was never woken";
  EXPECT_EQ(readFile(logPath), kEarlier + kNext);
}

// A read lease held on the log by another process, as a file server or an
// indexer takes one: opening the log to write asks the holder to let go, and
// the append tries again until it has.
TEST_F(LogWaitsTest, ReadLeaseHeldElsewhereIsWaitedForUntilItsHolderLetsGo) {
  testing::LeaseHolder holder(logPath.string());
  if (!holder.holding()) GTEST_SKIP() << "no lease can be taken here (the file system or the kernel does not allow it)";
  OperationLog(logPath, testing::logCalls()).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_TRUE(holder.endedAskedToLetGo());
  EXPECT_EQ(readFile(logPath), kEarlier + kNext);
}

// The wait for a lease holder and the wait for the lock start together:
// an append that waited for the lease waits that much less for the lock.
TEST_F(LogWaitsTest, TheLeaseAndAReadersLockAreWaitedForFromOneStart) {
  const testing::LockHolder lockHolder(logPath.string(), testing::LockKind::OfdRead);
  ASSERT_TRUE(lockHolder.holding());
  testing::LeaseHolder leaseHolder(logPath.string());
  if (!leaseHolder.holding())
    GTEST_SKIP() << "no lease can be taken here (the file system or the kernel does not allow it)";
  testing::FakeTime time;
  bool looked = false;
  time.onWait = [&] {
    if (!std::exchange(looked, true)) {
      EXPECT_TRUE(leaseHolder.endedAskedToLetGo());  // the next open is not refused
    }
  };
  appendWaitingTheBound(time);
}

// A holder that never lets go would hold an open that waits for it until
// the kernel's lease-break time (45 s by default): the append gives up at
// its own bound instead, and the entry is lost.
TEST_F(LogWaitsTest, LeaseHolderThatNeverLetsGoCostsTheEntryNotTheRun) {
  const testing::LeaseHolder holder(logPath.string(), testing::LeaseHolder::LetsGo::Never);
  if (!holder.holding()) GTEST_SKIP() << "no lease can be taken here (the file system or the kernel does not allow it)";
  const testing::ChildEnd end = appendInRealTime();
  EXPECT_EQ(end.exitStatus, 0) << "the append did not end within twice the bound";
  EXPECT_EQ(readFile(logPath), kEarlier);
}

}  // namespace
}  // namespace keyinfo
