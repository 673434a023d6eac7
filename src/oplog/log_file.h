// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

#include <boost/filesystem/path.hpp>

#include "file_descriptor.h"
#include "oplog/retry.h"

namespace keyinfo {

// One attempt at the advisory lock on the open log: 0 when it is taken,
// else the errno, EWOULDBLOCK while another holds it.
using LockAttempt = std::function<int(int fd)>;
int attemptExclusiveLock(int fd);  // flock(LOCK_EX | LOCK_NB)

// The log as openLockedLog leaves it.
struct LockedLog {
  FileDescriptor file;     // open to append; not open where no entry may go
  FileDescriptor folder;   // the folder that names the log (O_PATH)
  std::uint64_t size = 0;  // the log's length once the lock was taken, or given up
  bool locked = false;     // the file lock is held: no other run of keyinfo writes meanwhile
};

// Opens the log at `path` to append to it and takes its lock, waiting for a
// lease holder to let go and for another process's lock as `patience` says:
// within one bound, which starts again whenever the log's length changes,
// and one cap; past either, the log is returned without the lock. A missing
// log is created as a file of its folder, never through a symbolic link (a
// dangling link gets no entry). Only a regular file is returned, and only
// one that the path still names once the lock is held: a log renamed or
// removed meanwhile is opened afresh, within the same bound.
//
// In a folder that a user other than the caller and root may write (owned
// by another, or writable by its group or by others) no symbolic link is
// followed, and the log must have one link. Elsewhere the name is opened
// as any program opens it, following links.
LockedLog openLockedLog(const boost::filesystem::path& path, const Patience& patience, const LockAttempt& lock);

}  // namespace keyinfo
