// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include "common/file_descriptor.h"
#include "common/full_io.h"
#include "common/platform_types.h"
#include "common/positioned_read.h"
#include "common/wait.h"

namespace keyinfo {

// The time on a clock that only goes forward.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Every call through which the log reaches the system, in one table, as
// SQLite's Unix layer keeps its own: the system's calls by default, any of
// them replaced in a test, to fail it or to watch it. Each takes and
// returns what the call of its name does (-1 with errno set, for most).
// Two things of the log's are not in it, and so cannot be failed through
// it: the thread the local time is converted on (local_time.h; where none
// can start, the time is UTC), and the mutex under which the appends of
// one process take turns (operation_log.cpp).
struct LogCalls {
  LogCalls();  // the system's own

  // The log and its folder.
  std::function<int(int folder, const char* name, int flags, mode_t mode)> openat;
  std::function<int(int fd, struct stat* status)> fstat;
  std::function<int(int folder, const char* name, struct stat* status, int flags)> fstatat;
  // The lock: F_OFD_SETLK, F_OFD_SETLKW, F_OFD_GETLK.
  std::function<int(int fd, int command, struct flock* lock)> fcntl;
  PositionedRead pread;
  std::function<off_t(int fd, off_t offset, int whence)> lseek;
  std::function<int(int fd, int mode, off_t offset, off_t length)> fallocate;
  WriteCall write;
  std::function<int(int fd, off_t length)> ftruncate;
  std::function<int(int fd, struct statvfs* space)> fstatvfs;
  std::function<int(int fd)> fsync;      // the folder, with a log's first entry
  std::function<int(int fd)> fdatasync;  // the log, after each entry
  CloseCall close;
  // The process.
  std::function<uid_t()> geteuid;
  std::function<gid_t()> getegid;
  // This thread's file-system ids and supplementary groups, for the open in
  // a folder another user owns. setfsuid and setfsgid return 0 once the id
  // is taken, else -1 with errno set (EPERM); setgroups sets this thread's
  // alone, as the kernel's own call does.
  std::function<int(int size, gid_t* groups)> getgroups;
  std::function<int(std::size_t size, const gid_t* groups)> setgroups;
  std::function<int(uid_t uid)> setfsuid;
  std::function<int(gid_t gid)> setfsgid;
  std::function<pid_t()> gettid;
  std::function<int(int resource, struct rlimit* limit)> getrlimit;
  std::function<ssize_t(void* buffer, std::size_t length, unsigned int flags)> getrandom;  // the lock's mark
  // What wakes a wait for the lock in the kernel: a timer aimed at the
  // waiting thread, and its signal's handler and mask. pthread_sigmask
  // returns -1 with errno set, as the others do.
  std::function<int(clockid_t clock, struct sigevent* event, timer_t* timer)> timer_create;
  std::function<int(timer_t timer, int flags, const struct itimerspec* value, struct itimerspec* old)> timer_settime;
  std::function<int(timer_t timer)> timer_delete;
  std::function<int(int signal, const struct sigaction* action, struct sigaction* old)> sigaction;
  std::function<int(int how, const sigset_t* set, sigset_t* old)> pthread_sigmask;
  // The clock and the zone of the entry's time; the clock and the pause of
  // a wait for another process.
  std::function<std::time_t(std::time_t* moment)> time;
  std::function<std::tm*(const std::time_t* moment, std::tm* local)> localtime_r;
  SteadyClock now;
  Wait sleep;
};

// The system's own calls, built the first time they are asked for: a run
// whose key reads well never builds them.
const LogCalls& systemLogCalls();

// Hands `visit` the name and the entry of every call in the table, in its
// order: for a test that wraps them all.
template <typename Visit>
void forEachCall(LogCalls& calls, Visit&& visit) {
  visit("openat", calls.openat);
  visit("fstat", calls.fstat);
  visit("fstatat", calls.fstatat);
  visit("fcntl", calls.fcntl);
  visit("pread", calls.pread);
  visit("lseek", calls.lseek);
  visit("fallocate", calls.fallocate);
  visit("write", calls.write);
  visit("ftruncate", calls.ftruncate);
  visit("fstatvfs", calls.fstatvfs);
  visit("fsync", calls.fsync);
  visit("fdatasync", calls.fdatasync);
  visit("close", calls.close);
  visit("geteuid", calls.geteuid);
  visit("getegid", calls.getegid);
  visit("getgroups", calls.getgroups);
  visit("setgroups", calls.setgroups);
  visit("setfsuid", calls.setfsuid);
  visit("setfsgid", calls.setfsgid);
  visit("gettid", calls.gettid);
  visit("getrlimit", calls.getrlimit);
  visit("getrandom", calls.getrandom);
  visit("timer_create", calls.timer_create);
  visit("timer_settime", calls.timer_settime);
  visit("timer_delete", calls.timer_delete);
  visit("sigaction", calls.sigaction);
  visit("pthread_sigmask", calls.pthread_sigmask);
  visit("time", calls.time);
  visit("localtime_r", calls.localtime_r);
  visit("now", calls.now);
  visit("sleep", calls.sleep);
}

// A descriptor the log opened, closed through the table.
inline FileDescriptor ownedDescriptor(const LogCalls& calls, int fd) { return FileDescriptor(fd, calls.close); }

}  // namespace keyinfo
