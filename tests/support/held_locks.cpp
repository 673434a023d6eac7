// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/held_locks.h"

#include <fcntl.h>

#include "file_descriptor.h"
#include "oplog/held_lock.h"

namespace keyinfo::testing {

// Opens the file afresh and compares the pid flockHolder gives for it with `pid`; a file that
// cannot be opened counts as not held.
bool holdsFileLock(pid_t pid, const boost::filesystem::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return file.isOpen() && flockHolder(file.get()) == pid;
}

}  // namespace keyinfo::testing
