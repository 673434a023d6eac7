// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/log_calls.h"

#include <cerrno>
#include <ctime>

#include <pthread.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace keyinfo {
namespace {

// The kernel's setgroups with 32-bit group ids, for this thread alone:
// glibc's own sets every thread's, waiting for each, and a thread left
// waiting for the zone may never answer.
#ifdef SYS_setgroups32
constexpr long kSetGroups = SYS_setgroups32;
#else
constexpr long kSetGroups = SYS_setgroups;
#endif

// Takes `id` through `set`, which returns the id before (setfsuid,
// setfsgid), and asks again: 0 once it is taken, else -1 with EPERM.
template <typename Id, typename Set>
int takeId(Id id, Set set) {
  static_cast<void>(set(id));
  if (static_cast<Id>(set(static_cast<Id>(-1))) == id) return 0;  // -1 changes nothing and tells the id
  errno = EPERM;
  return -1;
}

}  // namespace

LogCalls::LogCalls()
    : openat([](int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); }),
      fstat([](int fd, struct stat* status) { return ::fstat(fd, status); }),
      fstatat([](int folder, const char* name, struct stat* status, int flags) {
        return ::fstatat(folder, name, status, flags);
      }),
      fcntl([](int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }),
      pread(::pread),
      lseek(::lseek),
      fallocate(::fallocate),
      write(::write),
      ftruncate(::ftruncate),
      fstatvfs(::fstatvfs),
      fsync(::fsync),
      fdatasync(::fdatasync),
      close(::close),
      geteuid(::geteuid),
      getegid(::getegid),
      getgroups(::getgroups),
      setgroups(
          [](std::size_t size, const gid_t* groups) { return static_cast<int>(::syscall(kSetGroups, size, groups)); }),
      setfsuid([](uid_t uid) { return takeId(uid, ::setfsuid); }),
      setfsgid([](gid_t gid) { return takeId(gid, ::setfsgid); }),
      gettid(::gettid),
      getrlimit([](int resource, struct rlimit* limit) {
        return ::getrlimit(static_cast<decltype(RLIMIT_FSIZE)>(resource), limit);  // glibc's enum of resources
      }),
      getrandom(::getrandom),
      timer_create(::timer_create),
      timer_settime(::timer_settime),
      timer_delete(::timer_delete),
      sigaction([](int signal, const struct sigaction* action, struct sigaction* old) {
        return ::sigaction(signal, action, old);
      }),
      pthread_sigmask([](int how, const sigset_t* set, sigset_t* old) {
        const int error = ::pthread_sigmask(how, set, old);
        if (error == 0) return 0;
        errno = error;
        return -1;
      }),
      time(::time),
      localtime_r(::localtime_r),
      now(std::chrono::steady_clock::now),
      sleep(sleepFor) {}

const LogCalls& systemLogCalls() {
  static const auto* const calls = new LogCalls;  // never destroyed: a thread may still append as the process ends
  return *calls;
}

}  // namespace keyinfo
