// SPDX-License-Identifier: MIT
#include "oplog/file_lock.h"

#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_descriptor.h"
#include "support/child_process.h"
#include "support/fake_time.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using std::chrono::milliseconds;
using Pauses = std::vector<milliseconds>;

class FileLockTest : public ::testing::Test {
 protected:
  // Checked here because a fatal assertion cannot be used in a constructor, and the descriptor is
  // opened while the fixture is constructed.
  void SetUp() override { ASSERT_TRUE(fd.isOpen()); }

  // Members are initialized in the order they are declared: the path needs the directory, and the
  // descriptor needs the path.
  testing::TempDir dir;
  boost::filesystem::path path = dir / "kvt_log";
  FileDescriptor fd{::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)};
  testing::FakeTime time;
};

TEST_F(FileLockTest, FreeLockIsTakenWithoutAPause) {
  const Patience patience = time.patience();
  RetryPauses pauses(patience);
  EXPECT_EQ(lockExclusively(fd.get(), pauses), LockOutcome::Taken);
  EXPECT_EQ(time.pauses, Pauses{});
}

TEST_F(FileLockTest, LockHeldElsewhereIsTriedAfterGrowingPausesUntilTheBound) {
  const testing::LockHolder holder(path.string());
  // Without this check a holder that failed to start would leave the lock free, and the test would
  // fail for the wrong reason.
  ASSERT_TRUE(holder.holding());
  Patience patience = time.patience();
  patience.bound = milliseconds(100);
  RetryPauses pauses(patience);
  EXPECT_EQ(lockExclusively(fd.get(), pauses), LockOutcome::TimedOut);
  // The pauses add up to the bound: 1 + 2 + 5 = 8, nine of 10 make 98, and the last is cut from 10
  // to 2 to end at 100 exactly.
  Pauses expected{milliseconds(1), milliseconds(2), milliseconds(5)};
  expected.insert(expected.end(), 9, milliseconds(10));
  expected.push_back(milliseconds(2));  // the last ends at the bound
  EXPECT_EQ(time.pauses, expected);
}

TEST_F(FileLockTest, LockIsTakenOnTheFirstTryAfterTheHolderLetsGo) {
  // Held in an optional so that the callback can destroy it, and so release the lock, in the
  // middle of the wait.
  std::optional<testing::LockHolder> holder(std::in_place, path.string());
  ASSERT_TRUE(holder->holding());
  time.onWait = [this, &holder] {
    // The lock is freed during the third pause, so the try right after it must succeed. A fourth
    // recorded pause would mean that a free lock was missed.
    if (time.pauses.size() == 3) holder.reset();  // flock(1) has ended when reset returns
  };
  const Patience patience = time.patience();
  RetryPauses pauses(patience);
  EXPECT_EQ(lockExclusively(fd.get(), pauses), LockOutcome::Taken);
  EXPECT_EQ(time.pauses.size(), 3U);
}

// Another process of the same user may have queued every signal it is
// allowed: the wait for the lock needs none, and still waits to the bound.
TEST_F(FileLockTest, SpentPendingSignalQuotaStillWaitsForTheLock) {
  const testing::LockHolder holder(path.string());
  ASSERT_TRUE(holder.holding());
  // Run in a child because the limit applies to the whole process, and an unprivileged process
  // cannot raise a hard limit again. Exit status 2 means the limit could not be set, 1 that the
  // wait went wrong.
  EXPECT_EQ(testing::exitStatusOfChild([this] {
              const rlimit none{0, 0};
              if (::setrlimit(RLIMIT_SIGPENDING, &none) != 0) return 2;
              const Patience patience = time.patience();
              RetryPauses pauses(patience);
              const bool waitedToTheBound = lockExclusively(fd.get(), pauses) == LockOutcome::TimedOut;
              // Both parts are needed: a wait that gave up early could also report a time-out, but
              // would not have used the full second.
              return waitedToTheBound && time.waited() == milliseconds(1000) ? 0 : 1;
            }),
            0);
}

TEST(RetryPausesTest, DefaultPausesEndAtOneSecondAndNeverExceed10Milliseconds) {
  testing::FakeTime time;
  const Patience patience = time.patience();
  RetryPauses pauses(patience);
  // The call makes the pause itself and returns false once the bound is used up, so the empty loop
  // runs through the whole schedule.
  while (pauses.pauseBeforeNextTry()) {
  }
  // With the pauses seen above, 1 + 2 + 5, then 99 of 10, then a last one of 2 make exactly 1000.
  EXPECT_EQ(time.waited(), milliseconds(1000));
  for (const milliseconds pause : time.pauses) EXPECT_LE(pause, milliseconds(10));
  // Once used up, the pauses stay used up: a further call must not start a new round.
  EXPECT_FALSE(pauses.pauseBeforeNextTry());
}

}  // namespace
}  // namespace keyinfo
