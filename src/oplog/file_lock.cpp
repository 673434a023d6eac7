// SPDX-License-Identifier: MIT
#include "oplog/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <sys/file.h>
#include <unistd.h>

namespace keyinfo {
namespace {

constexpr int kWakeSignal = SIGALRM;

timespec toTimespec(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
}

extern "C" void interruptWait(int) {}  // its only work is to make flock return EINTR

// While it lives, kWakeSignal interrupts system calls on this thread instead
// of ending the process; then the previous handler and mask come back.
class InterruptingHandler {
 public:
  InterruptingHandler() {
    struct sigaction interrupting {};
    interrupting.sa_handler = interruptWait;  // no SA_RESTART: flock must return
    sigemptyset(&interrupting.sa_mask);
    ::sigaction(kWakeSignal, &interrupting, &previous_);
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, kWakeSignal);
    ::pthread_sigmask(SIG_UNBLOCK, &wake, &previousMask_);
  }
  ~InterruptingHandler() {
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    ::sigaction(kWakeSignal, &previous_, nullptr);
  }
  InterruptingHandler(const InterruptingHandler&) = delete;
  InterruptingHandler& operator=(const InterruptingHandler&) = delete;

 private:
  struct sigaction previous_ {};
  sigset_t previousMask_{};
};

// Sends kWakeSignal to the calling thread once `after` has passed, and again
// every hundredth of it (at least every millisecond) in case the first one came
// just before the wait began, as util-linux's flock -w does.
class ThreadTimer {
 public:
  explicit ThreadTimer(std::chrono::milliseconds after) {
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = kWakeSignal;
    event._sigev_un._tid = ::gettid();  // sigev_notify_thread_id, which glibc does not name
    armed_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
    using std::chrono::nanoseconds;
    const nanoseconds first = std::max<nanoseconds>(after, nanoseconds(1));  // zero would disarm it
    const nanoseconds repeat = std::max<nanoseconds>(after / 100, std::chrono::milliseconds(1));
    const itimerspec schedule{toTimespec(repeat), toTimespec(first)};
    if (armed_) ::timer_settime(timer_, 0, &schedule, nullptr);
  }
  ~ThreadTimer() {
    if (armed_) ::timer_delete(timer_);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  bool armed() const { return armed_; }

 private:
  timer_t timer_{};
  bool armed_ = false;
};

}  // namespace

LockOutcome lockExclusively(int fd, std::chrono::milliseconds bound) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::Taken;  // the usual case: nobody holds it
  if (errno != EWOULDBLOCK) return LockOutcome::Unavailable;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const InterruptingHandler handler;
  const ThreadTimer timer(bound);  // deleted before the handler goes, while the signal is still caught
  if (!timer.armed()) return LockOutcome::Unavailable;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return LockOutcome::Unavailable;
    if (std::chrono::steady_clock::now() >= deadline) return LockOutcome::TimedOut;
  }
  return LockOutcome::Taken;
}

FileLock lockWaitingAtMost(std::chrono::milliseconds bound) {
  return [bound](int fd) { return lockExclusively(fd, bound); };
}

}  // namespace keyinfo
