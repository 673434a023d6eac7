// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include "oplog/waiting.h"

namespace keyinfo {

enum class LockOutcome {
  Taken,        // the exclusive lock is held until the descriptor is closed
  TimedOut,     // another holder kept it past the pauses' bound
  Unavailable,  // the file system does not lock, or locking failed otherwise
};

// Takes an exclusive flock on `fd` without ever blocking in the kernel: while
// another holds it, tries again after each of `pauses`. Touches no signal,
// timer or thread state, so appends may come from any thread.
LockOutcome lockExclusively(int fd, RetryPauses& pauses);

// How an append takes the advisory lock on the open log; lockExclusively,
// or a stand-in in tests.
using FileLock = std::function<LockOutcome(int fd, RetryPauses& pauses)>;

}  // namespace keyinfo
