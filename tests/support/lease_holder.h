// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <sys/types.h>

namespace keyinfo::testing {

// Another process holding a read lease on a file, as a file server's
// oplocks or an indexer take one, from construction until it ends or is
// ended. It lets go and ends as soon as the kernel asks it to (an open for
// writing does), or never lets go, as a holder that hangs; either way it
// ends after ten seconds at most, and is ended with the LeaseHolder.
class LeaseHolder {
 public:
  enum class LetsGo { WhenAsked, Never };

  explicit LeaseHolder(const std::string& path, LetsGo letsGo = LetsGo::WhenAsked);
  ~LeaseHolder();
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  // Whether the lease was taken.
  bool holding() const { return holding_; }
  // Waits for the holder to end; whether it ended because it was asked to let go.
  bool endedAskedToLetGo();

 private:
  pid_t holder_ = -1;
  bool holding_ = false;
};

}  // namespace keyinfo::testing
