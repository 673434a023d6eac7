// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/retry.h"

#include <cerrno>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_time.h"

namespace keyinfo {
namespace {

using std::chrono::milliseconds;

// Any bound: the helper's waits are its callers'.
constexpr milliseconds kBound{1000};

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
    EXPECT_EQ(retryWhileHeld(calls, attempt.attempt(), boundAfter(calls.now(), kBound)), c.expected);
    EXPECT_EQ(attempt.calls, c.calls);
    EXPECT_EQ(time.pauses.size(), c.pauses);
  }
}

// Held for good: the waits end exactly at the deadline, and the first pause
// is short, so that a lock held for a moment is taken the moment after.
TEST(RetryTest, HeldForGoodIsTriedUntilTheDeadline) {
  for (const milliseconds alreadyWaited : {milliseconds(0), milliseconds(400), milliseconds(1000)}) {
    SCOPED_TRACE(alreadyWaited.count());
    testing::FakeTime time;
    const LogCalls calls = time.calls();
    ScriptedAttempt held{std::deque<int>(100000, EWOULDBLOCK)};
    EXPECT_EQ(retryWhileHeld(calls, held.attempt(), boundAfter(calls.now() - alreadyWaited, kBound)), EWOULDBLOCK);
    EXPECT_EQ(time.waited(), kBound - alreadyWaited);
    if (!time.pauses.empty()) {
      EXPECT_LE(time.pauses.front(), milliseconds(1)) << "a brief hold costs a long pause";
    }
  }
}

// The pauses grow as SQLite's busy handler's do, to a tenth of a second,
// so that hundreds of waiters leave the processor to the holder; the last
// ends exactly at the deadline.
TEST(RetryTest, PausesGrowToATenthOfASecondAndTheLastEndsAtTheDeadline) {
  testing::FakeTime time;
  const LogCalls calls = time.calls();
  ScriptedAttempt held{std::deque<int>(1000, EWOULDBLOCK)};
  EXPECT_EQ(retryWhileHeld(calls, held.attempt(), boundAfter(calls.now(), milliseconds(500))), EWOULDBLOCK);
  EXPECT_EQ(time.pauses, (std::vector<milliseconds>{
                             milliseconds(1), milliseconds(2), milliseconds(5), milliseconds(10), milliseconds(15),
                             milliseconds(20), milliseconds(25), milliseconds(25), milliseconds(25), milliseconds(50),
                             milliseconds(50), milliseconds(100), milliseconds(100), milliseconds(72)}));
}

// The deadline is asked after every try that finds the thing held, and may
// move: the wait follows it, and ends once the time is past it.
TEST(RetryTest, WaitFollowsADeadlineThatMoves) {
  testing::FakeTime time;
  const LogCalls calls = time.calls();
  const TimePoint start = calls.now();
  std::vector<milliseconds> askedAt;
  ScriptedAttempt held{std::deque<int>(100000, EWOULDBLOCK)};
  EXPECT_EQ(retryWhileHeld(calls, held.attempt(),
                           [&](TimePoint now) {
                             askedAt.push_back(std::chrono::duration_cast<milliseconds>(now - start));
                             // a second at first, then on to three seconds
                             return start +
                                    (now - start < milliseconds(1000) ? milliseconds(1000) : milliseconds(3000));
                           }),
            EWOULDBLOCK);
  EXPECT_EQ(time.waited(), milliseconds(3000));
  EXPECT_EQ(askedAt.size(), static_cast<std::size_t>(held.calls));
  EXPECT_EQ(askedAt.back(), milliseconds(3000));
}

// An attempt interrupted again and again ends at the deadline too.
TEST(RetryTest, AttemptInterruptedForEverEndsAtTheDeadline) {
  testing::FakeTime time;
  LogCalls calls = time.calls();
  int attempts = 0;
  const TimePoint start = calls.now();
  calls.now = [&] { return start + milliseconds(attempts); };  // each attempt takes a millisecond
  EXPECT_EQ(retryWhileHeld(
                calls,
                [&] {
                  ++attempts;
                  return EINTR;
                },
                boundAfter(start, kBound)),
            EINTR);
  EXPECT_EQ(attempts, kBound.count());
  EXPECT_TRUE(time.pauses.empty());
}

// Less than a millisecond before the deadline, the pause is a millisecond,
// not none: a pause of nothing would turn the wait into a spin.
TEST(RetryTest, WaitLessThanAMillisecondFromTheDeadlineIsARealPause) {
  TimePoint now{};
  std::vector<milliseconds> pauses;
  LogCalls calls;
  calls.now = [&now] { return now += std::chrono::microseconds(1); };  // time goes on, as it does
  calls.sleep = [&](milliseconds pause) {
    pauses.push_back(pause);
    now += pause;
  };
  const TimePoint start = calls.now() - (kBound - std::chrono::microseconds(500));
  ScriptedAttempt held{std::deque<int>(1000, EWOULDBLOCK)};
  EXPECT_EQ(retryWhileHeld(calls, held.attempt(), boundAfter(start, kBound)), EWOULDBLOCK);
  EXPECT_EQ(pauses, std::vector<milliseconds>{milliseconds(1)});
}

}  // namespace
}  // namespace keyinfo
