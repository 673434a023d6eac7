// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/log_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>

// The wake's handler: that the signal came is all it says.
extern "C" {
static void onLockWaitWake(int /*signal*/) {}
}

namespace keyinfo {
namespace {

using std::chrono::nanoseconds;

// Marks start above any process id (pid_max is at most 2^22): the locks of
// earlier keyinfo runs, which started at their process ids, still meet them.
constexpr std::uint64_t kMarksFrom = std::uint64_t{1} << 32;
constexpr std::uint64_t kMarkRange = std::uint64_t{1} << 48;

// A random mark for this run's lock; where the kernel has no randomness to
// give yet (early in a boot), the moment and the thread, mixed.
off_t drawMark(const LogCalls& calls) {
  std::uint64_t random = 0;
  if (calls.getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    const auto moment = static_cast<std::uint64_t>(calls.now().time_since_epoch().count());
    random = (moment * 0x9E3779B97F4A7C15U) ^ static_cast<std::uint64_t>(calls.gettid());
  }
  return static_cast<off_t>(kMarksFrom + random % kMarkRange);
}

// A lock of `kind` from `mark` to the end and beyond: any two runs' locks
// meet, and where the lock in the way starts tells whose it is.
struct flock runsLock(off_t mark, short kind) {
  struct flock lock = {};
  lock.l_type = kind;
  lock.l_whence = SEEK_SET;
  lock.l_start = mark;  // l_len 0: to the end and beyond
  return lock;
}

// One attempt with `command` (F_OFD_SETLK, or F_OFD_SETLKW to wait): 0 when
// taken, EWOULDBLOCK while another holds a lock in the way (the kernel may
// say EACCES for that), EINTR when a wait was woken, else the errno.
int tryLock(const LogCalls& calls, int fd, struct flock lock, int command) {
  if (calls.fcntl(fd, command, &lock) == 0) return 0;
  return errno == EACCES ? EWOULDBLOCK : errno;
}

// The lock in the way of `mine`, as the kernel tells it: its kind (F_UNLCK
// where it was let go just now), where it starts and ends, and a process's
// lock's process; nothing where it cannot be told.
std::optional<struct flock> lockInTheWay(const LogCalls& calls, int fd, struct flock mine) {
  if (calls.fcntl(fd, F_OFD_GETLK, &mine) != 0) return std::nullopt;
  return mine;
}

bool sameLock(const struct flock& one, const struct flock& other) {
  return one.l_type == other.l_type && one.l_start == other.l_start && one.l_len == other.l_len &&
         one.l_pid == other.l_pid;
}

// When a run waiting for the lock gives up, as the lock in the way shows
// itself, and when it is next to look at it.
class LockWait {
 public:
  LockWait(const LogCalls& calls, const Patience& patience, const LockWaitStart& start, int fd,
           const struct flock& mine)
      : calls_(calls),
        patience_(patience),
        start_(start),
        fd_(fd),
        mine_(mine),
        firstLookAt_(start.log + patience.firstLook),
        changedAt_(start.log),
        wakeAt_(firstLookAt_) {}

  TimePoint giveUpAt(TimePoint now) {
    if (now < firstLookAt_) return wakeAt_ = firstLookAt_;  // nothing is looked at before
    const TimePoint deadline = deadlineAsTheLockShows(now);
    wakeAt_ = std::min(deadline, now + kLockLookInterval);
    return deadline;
  }

  // When a wait in the kernel is to be woken, to look at the lock again.
  TimePoint wakeAt() const { return wakeAt_; }

 private:
  TimePoint deadlineAsTheLockShows(TimePoint now) {
    const std::optional<struct flock> inTheWay = lockInTheWay(calls_, fd_, mine_);
    if (!inTheWay || inTheWay->l_type == F_RDLCK) return start_.log + patience_.reader;
    if (seen_ && !sameLock(*seen_, *inTheWay)) changedAt_ = now;
    seen_ = inTheWay;
    return std::min(changedAt_ + patience_.stalled, start_.run + patience_.cap);
  }

  const LogCalls& calls_;
  const Patience& patience_;
  const LockWaitStart& start_;
  int fd_;
  struct flock mine_;
  TimePoint firstLookAt_;
  std::optional<struct flock> seen_;  // the lock in the way when last looked at
  TimePoint changedAt_;               // when it was last seen to change hands
  TimePoint wakeAt_;
};

struct timespec toTimespec(nanoseconds duration) {
  struct timespec time = {};
  time.tv_sec = static_cast<std::time_t>(duration.count() / 1000000000);
  time.tv_nsec = static_cast<long>(duration.count() % 1000000000);
  return time;
}

// A POSIX timer that wakes this thread's wait in the kernel with a signal
// whose handler does nothing and is installed without SA_RESTART, so that
// the wait ends with EINTR. Gone, with the handler and the mask as they
// were, when it goes.
class LockWaitWaker {
 public:
  explicit LockWaitWaker(const LogCalls& calls) : calls_(calls), signal_(SIGRTMIN) {
    struct sigaction wake = {};
    wake.sa_handler = onLockWaitWake;
    sigemptyset(&wake.sa_mask);
    handlerSet_ = calls.sigaction(signal_, &wake, &formerAction_) == 0;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_);
    maskSet_ = handlerSet_ && calls.pthread_sigmask(SIG_UNBLOCK, &only, &formerMask_) == 0;
    struct sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;  // this thread alone
    event.sigev_signo = signal_;
    event._sigev_un._tid = calls.gettid();  // sigev_notify_thread_id, which glibc 2.36 does not name
    timerMade_ = maskSet_ && calls.timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
  }

  ~LockWaitWaker() {
    // Once the timer is gone, with its signal let through, any signal it
    // sent has been handled. One that cannot be deleted nor stopped keeps
    // the handler, so that a late signal cannot end the run.
    const bool stopped = !timerMade_ || calls_.timer_delete(timer_) == 0 || disarm();
    if (maskSet_) static_cast<void>(calls_.pthread_sigmask(SIG_SETMASK, &formerMask_, nullptr));
    if (handlerSet_ && stopped) static_cast<void>(calls_.sigaction(signal_, &formerAction_, nullptr));
  }

  LockWaitWaker(const LockWaitWaker&) = delete;
  LockWaitWaker& operator=(const LockWaitWaker&) = delete;

  // Sets the timer to fire `after` from now, and every millisecond after
  // that until it is set again: a signal that came just before the wait
  // began is followed by another. False where there is no timer.
  bool armFor(nanoseconds after) const {
    if (!timerMade_) return false;
    struct itimerspec when = {};
    when.it_value = toTimespec(std::max(after, nanoseconds(1000)));  // 0 would stop it
    when.it_interval = toTimespec(std::chrono::milliseconds(1));
    return calls_.timer_settime(timer_, 0, &when, nullptr) == 0;
  }

 private:
  bool disarm() const {
    const struct itimerspec never = {};
    return calls_.timer_settime(timer_, 0, &never, nullptr) == 0;
  }

  const LogCalls& calls_;
  int signal_;
  struct sigaction formerAction_ = {};
  sigset_t formerMask_ = {};
  timer_t timer_ = {};
  bool handlerSet_ = false, maskSet_ = false, timerMade_ = false;
};

}  // namespace

bool lockLog(const LogCalls& calls, const Patience& patience, const LockWaitStart& start, int fd) {
  const struct flock mine = runsLock(drawMark(calls), F_WRLCK);
  if (tryLock(calls, fd, mine, F_OFD_SETLK) == 0) return true;  // free: nothing else is made
  LockWait wait(calls, patience, start, fd, mine);
  const LockWaitWaker waker(calls);
  const Attempt attempt = [&] {
    const bool armed = waker.armFor(wait.wakeAt() - calls.now());
    return tryLock(calls, fd, mine, armed ? F_OFD_SETLKW : F_OFD_SETLK);  // unarmed: tried again after pauses
  };
  return retryWhileHeld(calls, attempt, [&](TimePoint now) { return wait.giveUpAt(now); }) == 0;
}

void unlockLog(const LogCalls& calls, int fd) {
  struct flock all = runsLock(0, F_UNLCK);                // every lock this open log holds
  static_cast<void>(calls.fcntl(fd, F_OFD_SETLK, &all));  // closing the log lets go of it too
}

}  // namespace keyinfo
