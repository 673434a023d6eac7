// SPDX-License-Identifier: MIT
#include "support/child_process.h"

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keyinfo::testing {

std::optional<int> waitWithDeadline(pid_t pid, std::chrono::milliseconds deadline) {
  // Readable once the child has ended. Called directly: Debian 12's glibc
  // declares pidfd_open without C linkage.
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd watch{ended, POLLIN, 0};
  int polled = -1;
  while (ended >= 0 && (polled = ::poll(&watch, 1, static_cast<int>(deadline.count()))) < 0 && errno == EINTR) {
  }
  if (ended >= 0) ::close(ended);
  const bool inTime = polled == 1;
  if (!inTime) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!inTime) return std::nullopt;
  return status;
}

int exitStatusOfChild(const std::function<int()>& work, std::chrono::milliseconds deadline) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(work());
  const std::optional<int> status = waitWithDeadline(child, deadline);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace keyinfo::testing
