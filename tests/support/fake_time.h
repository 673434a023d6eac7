// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "support/log_calls.h"

namespace keyinfo::testing {

// A steady clock that stands still but for the waits made on it: each pause
// moves it on by exactly its length, at once, and is recorded; so does each
// wait for the log's lock in the kernel, which the timer that wakes it ends
// on this clock.
class FakeTime {
 public:
  // The calls of logCalls, telling and waiting this time: a wait for the
  // lock (F_OFD_SETLKW) takes it when it is free, and else ends with EINTR
  // when the timer fires.
  LogCalls calls() {
    LogCalls calls = logCalls();
    calls.now = [this] { return now_; };
    calls.sleep = [this](std::chrono::milliseconds pause) {
      pauses.push_back(pause);
      moveOn(pause);
    };
    calls.timer_create = [](clockid_t, struct sigevent*, timer_t* timer) {
      *timer = {};
      return 0;
    };
    calls.timer_settime = [this](timer_t, int, const struct itimerspec* value, struct itimerspec*) {
      firesAt_ = isZero(value->it_value) ? std::nullopt : std::optional(now_ + duration(value->it_value));
      interval_ = duration(value->it_interval);
      return 0;
    };
    calls.timer_delete = [this](timer_t) {
      firesAt_.reset();
      return 0;
    };
    calls.fcntl = [this, fcntl = calls.fcntl](int fd, int command, struct flock* lock) {
      if (command != F_OFD_SETLKW) return fcntl(fd, command, lock);
      if (fcntl(fd, F_OFD_SETLK, lock) == 0) return 0;
      return errno == EAGAIN || errno == EACCES ? heldUntilWoken() : -1;
    };
    return calls;
  }

  // A lock refused to `command`: at once for a try (F_OFD_SETLK, with
  // `refusal`), at the timer's firing for a wait (F_OFD_SETLKW).
  int refuse(int command, int refusal = EAGAIN) {
    if (command == F_OFD_SETLKW) return heldUntilWoken();
    errno = refusal;
    return -1;
  }

  // All the time that passed, in pauses and in waits.
  std::chrono::milliseconds waited() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - std::chrono::steady_clock::time_point{});
  }

  std::vector<std::chrono::milliseconds> pauses;
  std::vector<std::chrono::nanoseconds> lockWaits;  // each wait for the lock in the kernel, until woken
  std::function<void()> onWait;                     // runs after each pause and each wait

 private:
  static bool isZero(const struct timespec& time) { return time.tv_sec == 0 && time.tv_nsec == 0; }
  static std::chrono::nanoseconds duration(const struct timespec& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
  }

  void moveOn(std::chrono::nanoseconds by) {
    now_ += by;
    if (onWait) onWait();
  }

  // A wait in the kernel for a lock that stays held: it ends when the
  // timer fires, which fires again after its interval.
  int heldUntilWoken() {
    if (!firesAt_) {
      ADD_FAILURE() << "a wait for the lock that no timer wakes would never end";
      errno = ENOLCK;
      return -1;
    }
    const std::chrono::nanoseconds until = std::max(*firesAt_ - now_, std::chrono::nanoseconds(0));
    firesAt_ = interval_.count() == 0 ? std::nullopt : std::optional(*firesAt_ + interval_);
    lockWaits.push_back(until);
    moveOn(until);
    errno = EINTR;
    return -1;
  }

  std::chrono::steady_clock::time_point now_{};
  std::optional<std::chrono::steady_clock::time_point> firesAt_;
  std::chrono::nanoseconds interval_{0};
};

// `calls`, with a reader's lock in the way of the log's lock for ever, as
// `time` tells and waits.
inline LogCalls readerHoldsTheLock(FakeTime& time, LogCalls calls) {
  calls.fcntl = [&time, fcntl = calls.fcntl](int fd, int command, struct flock* lock) {
    if (command == F_OFD_GETLK) {
      lock->l_type = F_RDLCK;
      return 0;
    }
    if (isLockTry(command, *lock)) return time.refuse(command);
    return fcntl(fd, command, lock);
  };
  return calls;
}

}  // namespace keyinfo::testing
