// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include <boost/filesystem/path.hpp>

#include "file_descriptor.h"
#include "oplog/retry.h"

namespace keyinfo {

// One try at the advisory lock on the open log: 0 when it is taken, else
// the errno, EWOULDBLOCK while another holds it.
using LockTry = std::function<int(int fd)>;
int tryExclusiveLock(int fd);  // flock(LOCK_EX | LOCK_NB)

// Opens the log at `path` to append to it, creating it (and making its name
// durable) when it is missing, and takes its lock. Waits for a lease holder
// to let go and for another process's lock within one bound from `patience`;
// past it, the log is returned without the lock. Only a regular file is
// returned, and only one that the path still names once the lock is held: a
// log renamed or removed meanwhile is opened afresh, within the same bound.
//
// In a folder that a user other than the caller and root may write (owned
// by another, or writable by group or others), a symbolic link is followed
// only when the caller owns it, and the file must have one link; no other
// link is followed. Returns nothing open where no entry may go.
FileDescriptor openLockedLog(const boost::filesystem::path& path, const Patience& patience, const LockTry& lock);

}  // namespace keyinfo
