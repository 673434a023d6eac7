// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace keyinfo {

// Waits the given time. The real wait, sleepFor, sleeps through Boost.Thread.
using Wait = std::function<void(std::chrono::milliseconds)>;
void sleepFor(std::chrono::milliseconds duration);

// The time on a clock that only goes forward.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// How long an append waits for the log to be free (for another process's
// file lock, or for a lease holder to let go) before it goes on without, and
// how it tells and waits the time. keyinfo's own appends hold the lock for
// well under a millisecond.
constexpr std::chrono::milliseconds kLockWaitBound{1000};
struct Patience {
  std::chrono::milliseconds bound = kLockWaitBound;
  SteadyClock now = std::chrono::steady_clock::now;
  Wait wait = sleepFor;
};

// Pauses between tries that grow as SQLite's busy handler makes them, 1, 2
// and 5 milliseconds at first and 10 later, until the bound has passed since
// the pauses were made. The last pause ends at the bound.
class RetryPauses {
 public:
  explicit RetryPauses(const Patience& patience);

  // Waits before the next try and returns true; returns false, without
  // waiting, once the bound has passed.
  bool pauseBeforeNextTry();

 private:
  const Patience& patience_;
  std::chrono::steady_clock::time_point start_;
  std::size_t pausesMade_ = 0;
};

}  // namespace keyinfo
