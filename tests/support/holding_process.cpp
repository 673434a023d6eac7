// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/holding_process.h"

#include <set>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/child_process.h"

namespace keyinfo::testing {
namespace {

// The parent's ends of the pipes of every holder alive: a child forked
// later would keep them open, and an earlier holder would then never read
// the end of file that lets it go.
std::set<int>& parentsEnds() {
  static std::set<int> ends;
  return ends;
}

}  // namespace

HoldingProcess::HoldingProcess(const std::function<void(int ready, int release)>& hold, Await await) {
  int ready[2], release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return;
  if (::pipe2(release, O_CLOEXEC) != 0) {
    ::close(ready[0]), ::close(ready[1]);
    return;
  }
  child_ = ::fork();
  if (child_ == 0) {
    for (const int end : parentsEnds()) ::close(end);
    ::close(ready[0]), ::close(release[1]);
    hold(ready[1], release[0]);
    ::_exit(0);
  }
  ::close(ready[1]), ::close(release[0]);
  release_ = release[1];
  ready_ = ready[0];
  parentsEnds().insert({release_, ready_});
  if (await == Await::Holding) awaitHolding();
}

HoldingProcess::~HoldingProcess() {
  end();
  if (ready_ >= 0) ::close(ready_);
  parentsEnds().erase(ready_);
}

bool HoldingProcess::awaitHolding(std::chrono::milliseconds within) {
  pollfd answer{ready_, POLLIN, 0};
  char byte = 0;
  holding_ = holding_ ||
             (child_ > 0 && ::poll(&answer, 1, static_cast<int>(within.count())) == 1 && ::read(ready_, &byte, 1) == 1);
  return holding_;
}

std::optional<int> HoldingProcess::end(std::chrono::milliseconds within) {
  if (release_ >= 0) ::close(release_);
  parentsEnds().erase(release_);
  release_ = -1;
  if (child_ <= 0) return std::nullopt;
  const std::optional<int> status = waitWithDeadline(child_, within);
  child_ = -1;
  holding_ = false;
  return status;
}

}  // namespace keyinfo::testing
