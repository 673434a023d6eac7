// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <unistd.h>

#include "support/holding_process.h"

namespace keyinfo::testing {

// Another process holding an exclusive flock on a file, as an administrator's
// `flock FILE COMMAND` does: util-linux flock(1), holding the lock from
// construction until it is let go (end(), or destruction).
class LockHolder : public HoldingProcess {
 public:
  explicit LockHolder(const std::string& path)
      : HoldingProcess([&path](int ready, int release) {
          // flock takes the lock, then its command says so and holds it until its input ends.
          if (::dup2(release, 0) < 0 || ::dup2(ready, 1) < 0) ::_exit(127);
          ::execlp("flock", "flock", "--exclusive", path.c_str(), "sh", "-c", "echo y; exec cat >/dev/null",
                   static_cast<char*>(nullptr));
          ::_exit(127);
        }) {}
};

}  // namespace keyinfo::testing
