// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <sys/types.h>

namespace keyinfo::testing {

// Another process holding a read lease on a file, as a file server's
// oplocks or an indexer take one, from construction on. It lets go as soon as
// the kernel asks it to (an open for writing does), and then ends; else it
// ends after ten seconds.
class LeaseHolder {
 public:
  explicit LeaseHolder(const std::string& path);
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
