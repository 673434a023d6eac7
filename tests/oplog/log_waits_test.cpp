// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// What an append waits for, and for how long, in real time: a reader's
// lock on the log, and a lease another process holds on it. Each wait has
// a bound.
#include "oplog/operation_log.h"

#include <algorithm>
#include <chrono>
#include <string>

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
