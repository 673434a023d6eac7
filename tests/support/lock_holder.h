// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "support/holding_process.h"

namespace keyinfo::testing {

// The locks another process can hold on a file, and how it opened the file
// to take each. A reader, who may only read the log, opens it read-only.
enum class LockKind {
  FlockToolExclusive,  // util-linux flock(1) --exclusive, as `flock kvt_log COMMAND`: read-only
  FlockToolShared,     // flock(1) --shared: read-only
  OfdRead,             // fcntl F_OFD_SETLK, F_RDLCK: read-only
  PosixRead,           // fcntl F_SETLK, F_RDLCK: read-only
  OfdWrite,            // fcntl F_OFD_SETLK, F_WRLCK: open for writing
  PosixWrite,          // fcntl F_SETLK, F_WRLCK: open for writing
};

// Another process holding a lock of `kind` on the whole file at `path`,
// from construction until it is let go (end(), or destruction). A busy
// holder spins until then, running or ready to run; any other sleeps.
class LockHolder : public HoldingProcess {
 public:
  enum class Busy { No, Yes };
  explicit LockHolder(const std::string& path, LockKind kind = LockKind::OfdWrite, Busy busy = Busy::No);
};

// Whether a process holds the lock of the log at `path`, as a run of keyinfo
// takes it: whether the kernel would refuse a reader's lock there.
bool logLockIsHeld(const boost::filesystem::path& path);

// Whether this process holds a lock through the open file `fd`, as the
// kernel's own record of it (/proc/self/fdinfo) says.
bool lockIsHeldThrough(int fd);

}  // namespace keyinfo::testing
