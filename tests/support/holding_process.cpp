// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/holding_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/child_process.h"

namespace keyinfo::testing {

HoldingProcess::HoldingProcess(const std::function<void(int ready, int release)>& hold) {
  int ready[2], release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return;
  if (::pipe2(release, O_CLOEXEC) != 0) {
    ::close(ready[0]), ::close(ready[1]);
    return;
  }
  child_ = ::fork();
  if (child_ == 0) {
    ::close(ready[0]), ::close(release[1]);
    hold(ready[1], release[0]);
    ::_exit(0);
  }
  ::close(ready[1]), ::close(release[0]);
  release_ = release[1];
  pollfd answer{ready[0], POLLIN, 0};
  char byte = 0;
  holding_ = child_ > 0 && ::poll(&answer, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
}

HoldingProcess::~HoldingProcess() { end(); }

std::optional<int> HoldingProcess::end(std::chrono::milliseconds within) {
  if (release_ >= 0) ::close(release_);
  release_ = -1;
  if (child_ <= 0) return std::nullopt;
  const std::optional<int> status = waitWithDeadline(child_, within);
  child_ = -1;
  holding_ = false;
  return status;
}

}  // namespace keyinfo::testing
