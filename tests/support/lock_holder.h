// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <sys/types.h>

namespace keyinfo::testing {

// Another process holding an exclusive flock on a file, as an administrator's
// `flock FILE COMMAND` does: util-linux flock(1), started here and holding the
// lock from construction until release() or destruction.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Whether the lock was taken (within ten seconds).
  bool holding() const { return holding_; }
  // Lets go of the lock and waits for flock(1) to end.
  void release();

 private:
  pid_t holder_ = -1;
  int keepHolding_ = -1;  // closing it ends the holder's command
  bool holding_ = false;
};

}  // namespace keyinfo::testing
