// SPDX-License-Identifier: MIT
#include "oplog/file_lock.h"

#include <cerrno>

#include <sys/file.h>

namespace keyinfo {

// Polls flock without blocking; `pauses` both spaces the tries and ends them.
LockOutcome lockExclusively(int fd, RetryPauses& pauses) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // An interrupted try is repeated at once and uses up no pause.
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return LockOutcome::Unavailable;
    if (!pauses.pauseBeforeNextTry()) return LockOutcome::TimedOut;
  }
  return LockOutcome::Taken;
}

}  // namespace keyinfo
