// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/log_lock.h"

#include <cerrno>

#include <fcntl.h>

namespace keyinfo {
namespace {

// A lock of `kind` on the whole file, however long it grows.
struct flock wholeFile(short kind) {
  struct flock lock = {};
  lock.l_type = kind;
  lock.l_whence = SEEK_SET;  // from the start, l_len 0: to the end and beyond
  return lock;
}

// One attempt: 0 when taken, EWOULDBLOCK while another holds a lock in the
// way (the kernel may say EACCES for that), else the errno.
int attemptLock(const LogCalls& calls, int fd) {
  struct flock lock = wholeFile(F_WRLCK);
  if (calls.fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  return errno == EACCES ? EWOULDBLOCK : errno;
}

// Whether the lock in the way is a writer's, or gone just now: not a
// reader's, nor one whose kind cannot be told.
bool writerHolds(const LogCalls& calls, int fd) {
  struct flock lock = wholeFile(F_WRLCK);
  return calls.fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_RDLCK;
}

}  // namespace

bool lockLog(const LogCalls& calls, const Patience& patience, std::chrono::steady_clock::time_point start, int fd) {
  return retryWhileHeld(
             calls, patience, start, [&] { return attemptLock(calls, fd); }, [&] { return writerHolds(calls, fd); }) ==
         0;
}

void unlockLog(const LogCalls& calls, int fd) {
  struct flock lock = wholeFile(F_UNLCK);
  static_cast<void>(calls.fcntl(fd, F_OFD_SETLK, &lock));  // closing the log lets go of it too
}

}  // namespace keyinfo
