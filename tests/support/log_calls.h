// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <ctime>
#include <functional>
#include <utility>

#include "oplog/log_calls.h"

namespace keyinfo::testing {

// 4 July 2015, 09:05:33 UTC: the moment of fixedLocalTime (log_support.h).
constexpr std::time_t kFixedMoment = 1436000733;

// The system's calls, but for the entry's time: every append of the log's
// tests is stamped with fixedLocalTime, the zone taken as UTC.
inline LogCalls logCalls() {
  LogCalls calls;
  calls.time = [](std::time_t* moment) {
    if (moment != nullptr) *moment = kFixedMoment;
    return kFixedMoment;
  };
  calls.localtime_r = ::gmtime_r;
  return calls;
}

// Whether `command` tries for the log's lock: a try or a wait for it.
inline bool isLockTry(int command, const struct flock& lock) {
  return (command == F_OFD_SETLK || command == F_OFD_SETLKW) && lock.l_type == F_WRLCK;
}

// `calls`, running `before` before each attempt at the log's lock: to rotate
// the log at that moment, say.
inline LogCalls beforeEachLock(LogCalls calls, std::function<void()> before) {
  calls.fcntl = [fcntl = calls.fcntl, before = std::move(before)](int fd, int command, struct flock* lock) {
    if (isLockTry(command, *lock)) before();
    return fcntl(fd, command, lock);
  };
  return calls;
}

}  // namespace keyinfo::testing
