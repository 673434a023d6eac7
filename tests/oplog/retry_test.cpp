// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/retry.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "file_descriptor.h"
#include "oplog/log_file.h"
#include "support/fake_time.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using std::chrono::milliseconds;

// An attempt that gives the scripted results one after the other, and 0 once
// they are spent, counting its calls.
struct ScriptedAttempt {
  std::deque<int> results;
  int calls = 0;
  Attempt attempt() {
    return [this] {
      ++calls;
      if (results.empty()) return 0;
      const int result = results.front();
      results.pop_front();
      return result;
    };
  }
};

TEST(RetryTest, OnlyAHeldTryIsTriedAgainAfterAPauseAndAnInterruptedOneAtOnce) {
  const struct {
    const char* name;
    std::deque<int> results;
    int expected;
    int calls;
    std::size_t pauses;
  } cases[] = {
      {"free at once", {}, 0, 1, 0},
      {"held twice", {EWOULDBLOCK, EWOULDBLOCK}, 0, 3, 2},
      {"interrupted twice", {EINTR, EINTR}, 0, 3, 0},
      {"interrupted while held", {EWOULDBLOCK, EINTR, EWOULDBLOCK}, 0, 4, 2},
      {"no locks on this file system", {ENOLCK}, ENOLCK, 1, 0},
      {"missing", {ENOENT}, ENOENT, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeTime time;
    ScriptedAttempt attempt{c.results};
    const Patience patience = time.patience();
    EXPECT_EQ(retryWhileHeld(patience, patience.now(), attempt.attempt()), c.expected);
    EXPECT_EQ(attempt.calls, c.calls);
    EXPECT_EQ(time.pauses.size(), c.pauses);
  }
}

// Held for good: the waits end exactly at the bound, counted from the start
// given, and the first pause is short, so that a lock held for a moment is
// taken the moment after.
TEST(RetryTest, HeldForGoodIsTriedUntilTheBound) {
  for (const milliseconds alreadyWaited : {milliseconds(0), milliseconds(400), milliseconds(1000)}) {
    SCOPED_TRACE(alreadyWaited.count());
    testing::FakeTime time;
    const Patience patience = time.patience();
    const auto start = patience.now() - alreadyWaited;
    ScriptedAttempt held{std::deque<int>(100000, EWOULDBLOCK)};
    EXPECT_EQ(retryWhileHeld(patience, start, held.attempt()), EWOULDBLOCK);
    EXPECT_EQ(time.waited(), kLockWaitBound - alreadyWaited);
    if (!time.pauses.empty()) {
      EXPECT_LE(time.pauses.front(), milliseconds(1)) << "a brief hold costs a long pause";
    }
  }
}

// The pauses grow as SQLite's busy handler's do, to a tenth of a second,
// so that hundreds of waiters leave the processor to the holder; the last
// ends exactly at the bound.
TEST(RetryTest, PausesGrowToATenthOfASecondAndTheLastEndsAtTheBound) {
  testing::FakeTime time;
  Patience patience = time.patience();
  patience.bound = milliseconds(500);
  ScriptedAttempt held{std::deque<int>(1000, EWOULDBLOCK)};
  EXPECT_EQ(retryWhileHeld(patience, patience.now(), held.attempt()), EWOULDBLOCK);
  EXPECT_EQ(time.pauses, (std::vector<milliseconds>{
                             milliseconds(1), milliseconds(2), milliseconds(5), milliseconds(10), milliseconds(15),
                             milliseconds(20), milliseconds(25), milliseconds(25), milliseconds(25), milliseconds(50),
                             milliseconds(50), milliseconds(100), milliseconds(100), milliseconds(72)}));
}

// While the holder shows progress the wait goes on: it ends a bound after
// the last change seen, or after the holder was last seen at work (asked
// only as the bound ends), and never later than the cap.
TEST(RetryTest, WaitGoesOnWhileTheHolderProgressesWithinTheCap) {
  const milliseconds forThreeSeconds(3000);
  using Since = milliseconds;
  const struct {
    const char* name;
    std::function<std::uint64_t(Since)> sign;
    std::function<bool(Since)> atWork;
    milliseconds waitedAtLeast, waitedAtMost;
  } cases[] = {
      {"still", [](Since) { return 7; }, nullptr, kLockWaitBound, kLockWaitBound},
      {"moves for three seconds", [&](Since since) { return std::min(since, forThreeSeconds).count(); }, nullptr,
       forThreeSeconds + kLockWaitBound, forThreeSeconds + kLockWaitBound + milliseconds(100)},
      {"moves for ever", [](Since since) { return since.count(); }, nullptr, kLockWaitCap, kLockWaitCap},
      {"moves back and forth", [](Since since) { return since.count() / 100 % 2; }, nullptr, kLockWaitCap,
       kLockWaitCap},
      {"still, not at work", [](Since) { return 7; }, [](Since) { return false; }, kLockWaitBound, kLockWaitBound},
      {"still, at work for three seconds", [](Since) { return 7; },
       [&](Since since) { return since <= forThreeSeconds; }, forThreeSeconds + kLockWaitBound,
       forThreeSeconds + kLockWaitBound},
      {"still, at work for ever", [](Since) { return 7; }, [](Since) { return true; }, kLockWaitCap, kLockWaitCap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeTime time;
    const Patience patience = time.patience();
    const auto start = patience.now();
    const auto since = [&] { return std::chrono::duration_cast<milliseconds>(patience.now() - start); };
    ScriptedAttempt held{std::deque<int>(100000, EWOULDBLOCK)};
    HolderProgress progress;
    progress.sign = [&] { return static_cast<std::uint64_t>(c.sign(since())); };
    if (c.atWork) progress.atWork = [&] { return c.atWork(since()); };
    EXPECT_EQ(retryWhileHeld(patience, start, held.attempt(), progress), EWOULDBLOCK);
    EXPECT_GE(time.waited(), c.waitedAtLeast);
    EXPECT_LE(time.waited(), c.waitedAtMost);
  }
}

// Less than a millisecond before the bound, the pause is a millisecond, not
// none: a pause of nothing would turn the wait into a spin.
TEST(RetryTest, WaitLessThanAMillisecondFromTheBoundIsARealPause) {
  std::chrono::steady_clock::time_point now{};
  std::vector<milliseconds> pauses;
  Patience patience;
  patience.now = [&now] { return now += std::chrono::microseconds(1); };  // time goes on, as it does
  patience.wait = [&](milliseconds pause) {
    pauses.push_back(pause);
    now += pause;
  };
  const auto start = patience.now() - (patience.bound - std::chrono::microseconds(500));
  ScriptedAttempt held{std::deque<int>(1000, EWOULDBLOCK)};
  EXPECT_EQ(retryWhileHeld(patience, start, held.attempt()), EWOULDBLOCK);
  EXPECT_EQ(pauses, std::vector<milliseconds>{milliseconds(1)});
}

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fd.isOpen()); }

  testing::TempDir dir;
  boost::filesystem::path path = dir / "kvt_log";
  FileDescriptor fd{::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)};
  testing::FakeTime time;
};

TEST_F(FileLockTest, LockHeldByFlockIsTakenOnTheFirstTryAfterItLetsGo) {
  std::optional<testing::LockHolder> holder(std::in_place, path.string());
  ASSERT_TRUE(holder->holding());
  EXPECT_EQ(attemptExclusiveLock(fd.get()), EWOULDBLOCK);
  time.onWait = [this, &holder] {
    if (time.pauses.size() == 3) holder.reset();  // flock(1) has ended when reset returns
  };
  const Patience patience = time.patience();
  EXPECT_EQ(retryWhileHeld(patience, patience.now(), [this] { return attemptExclusiveLock(fd.get()); }), 0);
  EXPECT_EQ(time.pauses.size(), 3U);
}

}  // namespace
}  // namespace keyinfo
