// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/log_lock.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>

namespace keyinfo {
namespace {

// A run's lock of `kind`: from its own place in the file, its process id,
// to the end and beyond. Any two runs' locks meet, so that they exclude
// each other, and where the lock in the way starts tells whose it is.
struct flock runsLock(const LogCalls& calls, short kind) {
  struct flock lock = {};
  lock.l_type = kind;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(calls.getpid());  // l_len 0: to the end and beyond
  return lock;
}

// One attempt: 0 when taken, EWOULDBLOCK while another holds a lock in the
// way (the kernel may say EACCES for that), else the errno.
int attemptLock(const LogCalls& calls, int fd) {
  struct flock lock = runsLock(calls, F_WRLCK);
  if (calls.fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  return errno == EACCES ? EWOULDBLOCK : errno;
}

// The lock in the way, as the kernel tells it: its kind (F_UNLCK where it
// was let go just now), where it starts and ends, and a process's lock's
// process; nothing where it cannot be told.
std::optional<struct flock> lockInTheWay(const LogCalls& calls, int fd) {
  struct flock lock = runsLock(calls, F_WRLCK);
  if (calls.fcntl(fd, F_OFD_GETLK, &lock) != 0) return std::nullopt;
  return lock;
}

bool sameLock(const struct flock& one, const struct flock& other) {
  return one.l_type == other.l_type && one.l_start == other.l_start && one.l_len == other.l_len &&
         one.l_pid == other.l_pid;
}

// When a run that has waited for the lock since `start` gives up, as the
// lock in the way shows itself after each try.
class LockWait {
 public:
  LockWait(const LogCalls& calls, const Patience& patience, TimePoint start, int fd)
      : calls_(calls), patience_(patience), start_(start), fd_(fd), changedAt_(start) {}

  TimePoint giveUpAt(TimePoint now) {
    if (now < start_ + patience_.firstLook) return start_ + patience_.firstLook;  // nothing asked before
    const std::optional<struct flock> inTheWay = lockInTheWay(calls_, fd_);
    if (!inTheWay || inTheWay->l_type == F_RDLCK) return start_ + patience_.reader;  // or one that cannot be told
    if (seen_ && !sameLock(*seen_, *inTheWay)) changedAt_ = now;
    seen_ = inTheWay;
    return std::min(changedAt_ + patience_.stalled, start_ + patience_.cap);
  }

 private:
  const LogCalls& calls_;
  const Patience& patience_;
  TimePoint start_;
  int fd_;
  std::optional<struct flock> seen_;  // the lock in the way when last asked
  TimePoint changedAt_;               // when it was last seen to change hands
};

}  // namespace

bool lockLog(const LogCalls& calls, const Patience& patience, TimePoint start, int fd) {
  LockWait wait(calls, patience, start, fd);
  return retryWhileHeld(
             calls, [&] { return attemptLock(calls, fd); }, [&](TimePoint now) { return wait.giveUpAt(now); }) == 0;
}

void unlockLog(const LogCalls& calls, int fd) {
  struct flock lock = runsLock(calls, F_UNLCK);
  static_cast<void>(calls.fcntl(fd, F_OFD_SETLK, &lock));  // closing the log lets go of it too
}

}  // namespace keyinfo
