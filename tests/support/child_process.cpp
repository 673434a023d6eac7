// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/child_process.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keyinfo::testing {
namespace {

// Runs work in forked children and turns the way each one ends into an exit status. A command
// becomes work that calls exec, passed down through exitStatusOfChild and runInChild to
// waitWithDeadline; exitStatusesOfChildren forks its whole batch first, then waits for the
// children in turn. The wait reaps the child, so its pid must not be waited for again.
std::chrono::microseconds asDuration(const timeval& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

}  // namespace

std::optional<int> waitWithDeadline(pid_t pid, std::chrono::milliseconds deadline, std::chrono::microseconds* cpuTime) {
  // Readable once the child has ended. Called directly: Debian 12's glibc
  // declares pidfd_open without C linkage.
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd watch{ended, POLLIN, 0};
  int polled = -1;
  while (ended >= 0 && (polled = ::poll(&watch, 1, static_cast<int>(deadline.count()))) < 0 && errno == EINTR) {
  }
  if (ended >= 0) ::close(ended);
  // Anything but one ready descriptor counts as late, a failed pidfd_open or poll included; the
  // kill then keeps wait4 below from blocking on a child that still runs.
  const bool inTime = polled == 1;
  if (!inTime) ::kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // Filled in for a killed child too, but left untouched when wait4 fails.
  if (cpuTime != nullptr) *cpuTime = asDuration(usage.ru_utime) + asDuration(usage.ru_stime);
  if (!inTime) return std::nullopt;
  return status;
}

ChildEnd runInChild(const std::function<int()>& work, std::chrono::milliseconds deadline) {
  ChildEnd end;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) return end;
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or be flushed twice.
  if (child == 0) ::_exit(work());
  const std::optional<int> status = waitWithDeadline(child, deadline, &end.cpuTime);
  end.wallTime = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // A child ended by a signal keeps the -1. Only the low eight bits of a result survive, so work
  // returning 256 reads as 0.
  if (status && WIFEXITED(*status)) end.exitStatus = WEXITSTATUS(*status);
  return end;
}

std::vector<int> exitStatusesOfChildren(int count, const std::function<int(int)>& work,
                                        std::chrono::milliseconds deadline) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(work(i));
    // A failed fork is stored as well, so that statuses[i] still belongs to work(i); it yields -1
    // below.
    children.push_back(child);
  }
  std::vector<int> statuses;
  for (const pid_t child : children) {
    const std::optional<int> status = child > 0 ? waitWithDeadline(child, deadline) : std::nullopt;
    statuses.push_back(status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1);
  }
  return statuses;
}

int exitStatusOfChild(const std::function<int()>& work, std::chrono::milliseconds deadline) {
  return runInChild(work, deadline).exitStatus;
}

int runCommand(const std::vector<std::string>& command, std::chrono::milliseconds deadline) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return exitStatusOfChild(
      [&argv] {
        const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        // The copies made by dup2 do not inherit O_CLOEXEC, so output stays discarded after the
        // exec while the original descriptor closes.
        if (nothing < 0 || ::dup2(nothing, 1) < 0 || ::dup2(nothing, 2) < 0) return 127;
        ::execvp(argv[0], argv.data());
        return 127;
      },
      deadline);
}

}  // namespace keyinfo::testing
