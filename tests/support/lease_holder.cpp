// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/lease_holder.h"

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keyinfo::testing {
namespace {

constexpr int kLetGoWhenAsked = 3;

// In the child: takes the lease, says so, and waits at most a minute (a
// test's own deadline, which a loaded machine may need in full) for
// the kernel's SIGIO that asks it to let go, which it heeds or not, or for
// `release` to end.
void holdLease(const std::string& path, LeaseHolder::LetsGo letsGo, LeaseHolder::Lease lease, int ready, int release) {
  sigset_t breakSignal;
  sigemptyset(&breakSignal);
  sigaddset(&breakSignal, SIGIO);
  ::pthread_sigmask(SIG_BLOCK, &breakSignal, nullptr);
  const int asked = ::signalfd(-1, &breakSignal, SFD_CLOEXEC);
  const bool write = lease == LeaseHolder::Lease::Write;
  const int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (asked < 0 || fd < 0 || ::fcntl(fd, F_SETLEASE, write ? F_WRLCK : F_RDLCK) != 0) ::_exit(2);
  if (::write(ready, "y", 1) != 1) ::_exit(2);
  pollfd events[] = {{release, POLLIN, 0}, {asked, POLLIN, 0}};
  const nfds_t watched = letsGo == LeaseHolder::LetsGo::Never ? 1 : 2;
  if (::poll(events, watched, 60000) > 0 && (events[1].revents & POLLIN) != 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::_exit(kLetGoWhenAsked);
  }
}

}  // namespace

LeaseHolder::LeaseHolder(const std::string& path, LetsGo letsGo, Lease lease)
    : HoldingProcess(
          [&path, letsGo, lease](int ready, int release) { holdLease(path, letsGo, lease, ready, release); }) {}

bool LeaseHolder::endedAskedToLetGo() {
  // Waits for its own end: closing `release` now would end it either way.
  const std::optional<int> status = end(std::chrono::seconds(15));
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == kLetGoWhenAsked;
}

}  // namespace keyinfo::testing
