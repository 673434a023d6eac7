// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// What an append waits for, and for how long: another process's lock on
// the log, and a lease another process holds on it. Each wait has a bound.
#include "oplog/operation_log.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/fake_time.h"
#include "support/holding_process.h"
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
  // well within twice the bound: the child's end, or nothing when it did not.
  testing::ChildEnd appendInRealTime() const {
    return testing::runInChild(
        [this] {
          OperationLog(logPath, testing::fixedLocalTime).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
          return 0;
        },
        2 * kLockWaitBound + milliseconds(1000));
  }

  // Appends once with `time` telling and waiting, and checks that the
  // waits added up to the bound and the entry followed.
  void appendWaitingTheBound(testing::FakeTime& time) const {
    LogSeams seams;
    seams.localTime = testing::fixedLocalTime;
    seams.patience = time.patience();
    OperationLog(logPath, seams).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(time.waited(), kLockWaitBound);
    EXPECT_EQ(readFile(logPath), kEarlier + kNext);
  }

  testing::TempDir dir;
  boost::filesystem::path logPath = dir / "kvt_log";
};

TEST_F(LogWaitsTest, LockHeldElsewhereIsWaitedForToTheBoundThenTheEntryIsWritten) {
  const testing::LockHolder holder(logPath.string());
  ASSERT_TRUE(holder.holding());
  testing::FakeTime time;
  appendWaitingTheBound(time);
}

// A holder at work, the log growing while the lock is held (as when many
// runs queue for it, each in turn), is waited for past the bound as long as
// the log grows, and the entry is numbered after the holder's last.
TEST_F(LogWaitsTest, HolderThatGrowsTheLogIsWaitedForPastTheBound) {
  std::optional<testing::LockHolder> holder(std::in_place, logPath.string());
  ASSERT_TRUE(holder->holding());
  const milliseconds workingFor = 3 * kLockWaitBound;
  std::string holdersEntries;
  std::uint32_t holdersNumber = 42;
  testing::FakeTime time;
  time.onWait = [&] {
    if (time.waited() >= workingFor) {
      holder.reset();
    } else if (time.waited() >= milliseconds(500) * (holdersNumber - 41)) {  // an entry every half second
      const std::string entry = entryText(holdersNumber++, L"DONGLE GET KEY", DONGLE_READ_ERROR, L"");
      std::ofstream(logPath.string(), std::ios::binary | std::ios::app) << entry;
      holdersEntries += entry;
    }
  };
  LogSeams seams;
  seams.localTime = testing::fixedLocalTime;
  seams.patience = time.patience();
  OperationLog(logPath, seams).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_GE(time.waited(), workingFor);
  EXPECT_EQ(readFile(logPath),
            kEarlier + holdersEntries + entryText(holdersNumber, kOperation, INVALID_DATE_ON_DONGLE, kDetail));
}

// A holder that grows the log for ever cannot hold a run: the wait ends at
// the cap, and the entry is written without the lock.
TEST_F(LogWaitsTest, HolderThatGrowsTheLogForEverIsWaitedForUntilTheCap) {
  const testing::LockHolder holder(logPath.string());
  ASSERT_TRUE(holder.holding());
  testing::FakeTime time;
  std::string grown;
  time.onWait = [&] {
    std::ofstream(logPath.string(), std::ios::binary | std::ios::app) << 'x';
    grown += 'x';
  };
  LogSeams seams;
  seams.localTime = testing::fixedLocalTime;
  seams.patience = time.patience();
  OperationLog(logPath, seams).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_EQ(time.waited(), kLockWaitCap);
  EXPECT_EQ(readFile(logPath), kEarlier + grown + "\n" + kNext);
}

// A process that holds the log's lock and keeps busy until let go: a run
// of keyinfo holding it on a busy machine, which is running or ready to.
testing::HoldingProcess busyLockHolder(const boost::filesystem::path& log) {
  return testing::HoldingProcess([log](int ready, int release) {
    const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready, "y", 1) != 1) ::_exit(1);
    ::fcntl(release, F_SETFL, O_NONBLOCK);
    char byte = 0;
    while (::read(release, &byte, 1) < 0 && (errno == EAGAIN || errno == EINTR)) {
    }
  });
}

// A holder at work, though the log does not grow (a run that holds the
// lock, waiting for the processor behind hundreds of others), is waited for
// up to the cap; one stopped (kill -STOP) only for the bound.
TEST_F(LogWaitsTest, HolderAtWorkIsWaitedForUntilTheCapAndAStoppedOneForTheBound) {
  if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "no /proc/locks here to tell who holds the lock";
  testing::HoldingProcess holder = busyLockHolder(logPath);
  ASSERT_TRUE(holder.holding());
  const struct {
    const char* name;
    int signal;
    milliseconds waited;
  } cases[] = {{"at work", SIGCONT, kLockWaitCap}, {"stopped", SIGSTOP, kLockWaitBound}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(logPath, kEarlier);
    ASSERT_EQ(::kill(holder.pid(), c.signal), 0);
    if (c.signal == SIGSTOP) {
      int status = 0;  // stopped once the parent hears of it
      ASSERT_EQ(::waitpid(holder.pid(), &status, WUNTRACED), holder.pid());
    }
    testing::FakeTime time;
    LogSeams seams;
    seams.localTime = testing::fixedLocalTime;
    seams.patience = time.patience();
    OperationLog(logPath, seams).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
    EXPECT_EQ(time.waited(), c.waited);
    EXPECT_EQ(readFile(logPath), kEarlier + kNext);
  }
  ::kill(holder.pid(), SIGCONT);
}

// The wait between tries is a real pause: a second's wait costs the
// processor next to nothing, as it would not were the tries made in a spin.
TEST_F(LogWaitsTest, LockHeldPastTheBoundIsWaitedForWithoutSpinning) {
  const testing::LockHolder holder(logPath.string());
  ASSERT_TRUE(holder.holding());
  const testing::ChildEnd end = appendInRealTime();
  ASSERT_EQ(end.exitStatus, 0) << "the append did not end within twice the bound";
  EXPECT_GE(end.wallTime, kLockWaitBound);
  EXPECT_LT(end.cpuTime, end.wallTime / 4) << "wall " << end.wallTime.count() << " ms";
  EXPECT_EQ(readFile(logPath), kEarlier + kNext);
}

// A read lease held on the log by another process, as a file server or an
// indexer takes one: opening the log to write asks the holder to let go, and
// the append tries again until it has.
TEST_F(LogWaitsTest, ReadLeaseHeldElsewhereIsWaitedForUntilItsHolderLetsGo) {
  testing::LeaseHolder holder(logPath.string());
  if (!holder.holding()) GTEST_SKIP() << "no lease can be taken here (the file system or the kernel does not allow it)";
  OperationLog(logPath, testing::fixedLocalTime).appendEntry(kOperation, INVALID_DATE_ON_DONGLE, kDetail);
  EXPECT_TRUE(holder.endedAskedToLetGo());
  EXPECT_EQ(readFile(logPath), kEarlier + kNext);
}

// The wait for a lease holder and the wait for the lock share one bound:
// an append that waited for the lease waits that much less for the lock.
TEST_F(LogWaitsTest, TheLeaseAndTheLockAreWaitedForWithinOneBound) {
  const testing::LockHolder lockHolder(logPath.string());
  ASSERT_TRUE(lockHolder.holding());
  testing::LeaseHolder leaseHolder(logPath.string());
  if (!leaseHolder.holding())
    GTEST_SKIP() << "no lease can be taken here (the file system or the kernel does not allow it)";
  testing::FakeTime time;
  time.onWait = [&] {
    if (time.pauses.size() == 1) {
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
