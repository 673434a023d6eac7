// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/log_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>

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

// The log's length; 0 when it cannot be told.
std::uint64_t lengthOf(const LogCalls& calls, int fd) {
  struct stat log = {};
  return calls.fstat(fd, &log) == 0 ? static_cast<std::uint64_t>(log.st_size) : 0;
}

// When a run that has waited for the lock since `start` gives up, as the
// holder shows itself after each try.
class LockWait {
 public:
  LockWait(const LogCalls& calls, const Patience& patience, TimePoint start, int fd)
      : calls_(calls), patience_(patience), start_(start), fd_(fd), length_(lengthOf(calls, fd)), grewAt_(start) {}

  TimePoint giveUpAt(TimePoint now) {
    if (now < start_ + patience_.bound) return start_ + patience_.bound;  // nothing asked before the bound
    if (!writerHolds(calls_, fd_)) return now;
    const std::uint64_t length = lengthOf(calls_, fd_);
    if (length != length_) grewAt_ = now;
    length_ = length;
    return std::min(grewAt_ + patience_.stalled, start_ + patience_.cap);
  }

 private:
  const LogCalls& calls_;
  const Patience& patience_;
  TimePoint start_;
  int fd_;
  std::uint64_t length_;  // as last seen
  TimePoint grewAt_;      // when it was last seen to change
};

}  // namespace

bool lockLog(const LogCalls& calls, const Patience& patience, TimePoint start, int fd) {
  LockWait wait(calls, patience, start, fd);
  return retryWhileHeld(
             calls, [&] { return attemptLock(calls, fd); }, [&](TimePoint now) { return wait.giveUpAt(now); }) == 0;
}

void unlockLog(const LogCalls& calls, int fd) {
  struct flock lock = wholeFile(F_UNLCK);
  static_cast<void>(calls.fcntl(fd, F_OFD_SETLK, &lock));  // closing the log lets go of it too
}

}  // namespace keyinfo
