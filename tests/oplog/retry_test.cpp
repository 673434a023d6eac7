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

#include <gtest/gtest.h>

#include "support/fake_time.h"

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
    const LogCalls calls = time.calls();
    EXPECT_EQ(retryWhileHeld(calls, {}, calls.now(), attempt.attempt()), c.expected);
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
    const LogCalls calls = time.calls();
    const auto start = calls.now() - alreadyWaited;
    ScriptedAttempt held{std::deque<int>(100000, EWOULDBLOCK)};
    EXPECT_EQ(retryWhileHeld(calls, {}, start, held.attempt()), EWOULDBLOCK);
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
  const LogCalls calls = time.calls();
  Patience patience;
  patience.bound = milliseconds(500);
  ScriptedAttempt held{std::deque<int>(1000, EWOULDBLOCK)};
  EXPECT_EQ(retryWhileHeld(calls, patience, calls.now(), held.attempt()), EWOULDBLOCK);
  EXPECT_EQ(time.pauses, (std::vector<milliseconds>{
                             milliseconds(1), milliseconds(2), milliseconds(5), milliseconds(10), milliseconds(15),
                             milliseconds(20), milliseconds(25), milliseconds(25), milliseconds(25), milliseconds(50),
                             milliseconds(50), milliseconds(100), milliseconds(100), milliseconds(72)}));
}

// Past the bound the wait goes on only while the holder may be waited for
// longer (asked then, and after each try), and never past the cap.
TEST(RetryTest, WaitGoesOnPastTheBoundWhileTheHolderMayBeWaitedForWithinTheCap) {
  const milliseconds threeSeconds(3000);
  using Since = milliseconds;
  const struct {
    const char* name;
    std::function<bool(Since)> outlasts;  // none: never asked
    milliseconds waitedAtLeast, waitedAtMost;
  } cases[] = {
      {"never asked", nullptr, kLockWaitBound, kLockWaitBound},
      {"may not", [](Since) { return false; }, kLockWaitBound, kLockWaitBound},
      {"may, for three seconds", [&](Since since) { return since < threeSeconds; }, threeSeconds,
       threeSeconds + milliseconds(100)},
      {"may, for ever", [](Since) { return true; }, kLockWaitCap, kLockWaitCap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeTime time;
    const LogCalls calls = time.calls();
    const auto start = calls.now();
    const auto since = [&] { return std::chrono::duration_cast<milliseconds>(calls.now() - start); };
    std::vector<Since> asked;
    MayOutlastTheBound outlasts;
    if (c.outlasts) {
      outlasts = [&] {
        asked.push_back(since());
        return c.outlasts(since());
      };
    }
    ScriptedAttempt held{std::deque<int>(100000, EWOULDBLOCK)};
    EXPECT_EQ(retryWhileHeld(calls, {}, start, held.attempt(), outlasts), EWOULDBLOCK);
    EXPECT_GE(time.waited(), c.waitedAtLeast);
    EXPECT_LE(time.waited(), c.waitedAtMost);
    EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](Since at) { return at >= kLockWaitBound; }))
        << "asked before the bound";
  }
}

// An attempt interrupted again and again ends at the cap too.
TEST(RetryTest, AttemptInterruptedForEverEndsAtTheCap) {
  testing::FakeTime time;
  LogCalls calls = time.calls();
  int attempts = 0;
  const auto start = calls.now();
  calls.now = [&] { return start + milliseconds(attempts); };  // each attempt takes a millisecond
  EXPECT_EQ(retryWhileHeld(calls, {}, start,
                           [&] {
                             ++attempts;
                             return EINTR;
                           }),
            EINTR);
  EXPECT_EQ(attempts, kLockWaitCap.count());
  EXPECT_TRUE(time.pauses.empty());
}

// Less than a millisecond before the bound, the pause is a millisecond, not
// none: a pause of nothing would turn the wait into a spin.
TEST(RetryTest, WaitLessThanAMillisecondFromTheBoundIsARealPause) {
  std::chrono::steady_clock::time_point now{};
  std::vector<milliseconds> pauses;
  LogCalls calls;
  calls.now = [&now] { return now += std::chrono::microseconds(1); };  // time goes on, as it does
  calls.sleep = [&](milliseconds pause) {
    pauses.push_back(pause);
    now += pause;
  };
  const auto start = calls.now() - (kLockWaitBound - std::chrono::microseconds(500));
  ScriptedAttempt held{std::deque<int>(1000, EWOULDBLOCK)};
  EXPECT_EQ(retryWhileHeld(calls, {}, start, held.attempt()), EWOULDBLOCK);
  EXPECT_EQ(pauses, std::vector<milliseconds>{milliseconds(1)});
}

}  // namespace
}  // namespace keyinfo
