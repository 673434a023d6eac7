// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include "file_descriptor.h"
#include "full_io.h"
#include "platform_types.h"
#include "positioned_read.h"
#include "wait.h"

namespace keyinfo {

// The time on a clock that only goes forward.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Every call through which the log reaches the system, in one table, as
// SQLite's Unix layer keeps its own: the system's calls by default, any of
// them replaced in a test, to fail it or to watch it. Each takes and
// returns what the call of its name does (-1 with errno set, for most).
// The log makes no other call.
struct LogCalls {
  LogCalls();  // the system's own

  // The log and its folder.
  std::function<int(int folder, const char* name, int flags, mode_t mode)> openat;
  std::function<int(int fd, struct stat* status)> fstat;
  std::function<int(int folder, const char* name, struct stat* status, int flags)> fstatat;
  std::function<int(int fd, int command, struct flock* lock)> fcntl;  // the lock: F_OFD_SETLK, F_OFD_GETLK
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
  std::function<pid_t()> getpid;
  std::function<int(int resource, struct rlimit* limit)> getrlimit;
  // The clock and the zone of the entry's time; the clock and the pause of
  // a wait for another process.
  std::function<std::time_t(std::time_t* moment)> time;
  std::function<std::tm*(const std::time_t* moment, std::tm* local)> localtime_r;
  SteadyClock now;
  Wait sleep;
};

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
  visit("getpid", calls.getpid);
  visit("getrlimit", calls.getrlimit);
  visit("time", calls.time);
  visit("localtime_r", calls.localtime_r);
  visit("now", calls.now);
  visit("sleep", calls.sleep);
}

// A descriptor the log opened, closed through the table.
inline FileDescriptor ownedDescriptor(const LogCalls& calls, int fd) { return FileDescriptor(fd, calls.close); }

}  // namespace keyinfo
