// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>

namespace keyinfo {

enum class LockOutcome {
  Taken,        // the exclusive lock is held until the descriptor is closed
  TimedOut,     // another holder kept it past the bound
  Unavailable,  // the file system does not lock, or locking failed otherwise
};

// Takes an exclusive flock on `fd`, waiting at most `bound` and waking as soon
// as the holder releases it. A timer signalling the calling thread alone
// interrupts the wait; neither the timer nor its signal handler outlives the
// call. Not for use from two threads at once: the handler is process-wide.
LockOutcome lockExclusively(int fd, std::chrono::milliseconds bound);

// How an append takes the advisory lock on the open log.
using FileLock = std::function<LockOutcome(int fd)>;

// lockExclusively with the given bound, as a FileLock.
FileLock lockWaitingAtMost(std::chrono::milliseconds bound);

}  // namespace keyinfo
