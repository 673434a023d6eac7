// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/lease_holder.h"

#include <chrono>
#include <csignal>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"

namespace keyinfo::testing {
namespace {

constexpr int kReadyWithinMs = 10000;
constexpr std::chrono::milliseconds kEndWithin{15000};
constexpr int kAskedToLetGo = 3;

// In the child: takes the lease, says so on `ready`, and waits at most ten
// seconds for the kernel's SIGIO that asks it to let go, which it heeds or not.
[[noreturn]] void holdLease(const std::string& path, LeaseHolder::LetsGo letsGo, int ready) {
  sigset_t breakSignal;
  sigemptyset(&breakSignal);
  sigaddset(&breakSignal, SIGIO);
  ::pthread_sigmask(SIG_BLOCK, &breakSignal, nullptr);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) ::_exit(2);
  if (::write(ready, "y", 1) != 1) ::_exit(2);
  const timespec patience{10, 0};
  if (letsGo == LeaseHolder::LetsGo::Never) {
    ::nanosleep(&patience, nullptr);
    ::_exit(0);
  }
  if (::sigtimedwait(&breakSignal, nullptr, &patience) != SIGIO) ::_exit(0);
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::_exit(kAskedToLetGo);
}

}  // namespace

LeaseHolder::LeaseHolder(const std::string& path, LetsGo letsGo) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return;
  holder_ = ::fork();
  if (holder_ == 0) holdLease(path, letsGo, ready[1]);
  ::close(ready[1]);
  pollfd answer{ready[0], POLLIN, 0};
  char word = 0;
  holding_ = holder_ > 0 && ::poll(&answer, 1, kReadyWithinMs) == 1 && ::read(ready[0], &word, 1) == 1;
  ::close(ready[0]);
}

LeaseHolder::~LeaseHolder() {
  if (holder_ > 0) waitWithDeadline(holder_, std::chrono::milliseconds(0));  // ends it now
}

bool LeaseHolder::endedAskedToLetGo() {
  if (holder_ <= 0) return false;
  const std::optional<int> status = waitWithDeadline(holder_, kEndWithin);
  holder_ = -1;
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == kAskedToLetGo;
}

}  // namespace keyinfo::testing
