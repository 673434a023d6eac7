// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/log_calls.h"

#include <unistd.h>

namespace keyinfo {

// Fills the table with the system's calls, a steady clock and `sleepFor`, so a default-built table
// works at once and a test can then replace single members. The wrappers add no call after the
// system's, so `errno` reaches the caller untouched. `openat` is handed a mode every time, which
// the system ignores unless the flags create a file.
LogCalls::LogCalls()
    : openat([](int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); }),
      fstat([](int fd, struct stat* status) { return ::fstat(fd, status); }),
      fstatat([](int folder, const char* name, struct stat* status, int flags) {
        // With AT_SYMLINK_NOFOLLOW in `flags` a link is described itself, with 0 its target.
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
      getpid(::getpid),
      getrlimit([](int resource, struct rlimit* limit) {
        // C++ converts no int to an enum implicitly; decltype also fits a C library where
        // RLIMIT_FSIZE is a plain int.
        return ::getrlimit(static_cast<decltype(RLIMIT_FSIZE)>(resource), limit);  // glibc's enum of resources
      }),
      time(::time),
      localtime_r(::localtime_r),
      now(std::chrono::steady_clock::now),
      sleep(sleepFor) {}

}  // namespace keyinfo
