// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/lock_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/child_process.h"

namespace keyinfo::testing {
namespace {

constexpr int kReadyWithinMs = 10000;
constexpr std::chrono::milliseconds kEndWithin{10000};

}  // namespace

LockHolder::LockHolder(const std::string& path) {
  int command[2], ready[2];
  if (::pipe2(command, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) return;
  holder_ = ::fork();
  if (holder_ == 0) {
    // flock takes the lock, then its command says so and holds it until its input ends.
    if (::dup2(command[0], 0) < 0 || ::dup2(ready[1], 1) < 0) ::_exit(127);
    ::execlp("flock", "flock", "--exclusive", path.c_str(), "sh", "-c", "echo ready; exec cat >/dev/null",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(command[0]);
  ::close(ready[1]);
  keepHolding_ = command[1];
  pollfd answer{ready[0], POLLIN, 0};
  char word[6] = {};
  holding_ = holder_ > 0 && ::poll(&answer, 1, kReadyWithinMs) == 1 && ::read(ready[0], word, 5) == 5 &&
             std::string(word) == "ready";
  ::close(ready[0]);
}

LockHolder::~LockHolder() { release(); }

void LockHolder::release() {
  if (keepHolding_ >= 0) ::close(keepHolding_);
  keepHolding_ = -1;
  if (holder_ <= 0) return;
  waitWithDeadline(holder_, holding_ ? kEndWithin : std::chrono::milliseconds(0));
  holder_ = -1;
  holding_ = false;
}

}  // namespace keyinfo::testing
