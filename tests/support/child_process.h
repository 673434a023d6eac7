// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace keyinfo::testing {

// Waits for the child `pid` to end, at most `deadline`; past it, kills the
// child and reaps it. Returns its wait status, or nothing when it had to be
// killed (or could not be waited for). `cpuTime`, when given, receives the
// processor time (user and system) the child used.
std::optional<int> waitWithDeadline(pid_t pid, std::chrono::milliseconds deadline,
                                    std::chrono::microseconds* cpuTime = nullptr);

// How a child ended.
struct ChildEnd {
  int exitStatus = -1;                   // -1 when it could not start or did not exit by itself in time
  std::chrono::microseconds cpuTime{0};  // user and system
  std::chrono::milliseconds wallTime{0};
};

// Runs `work` in a forked child, which exits with what `work` returns.
ChildEnd runInChild(const std::function<int()>& work, std::chrono::milliseconds deadline);

// Runs `work(i)` for i from 0 to count - 1, each in a forked child of its
// own, all at once; the exit statuses, as runInChild gives them, each child
// waited for at most `deadline` after the one before.
std::vector<int> exitStatusesOfChildren(int count, const std::function<int(int)>& work,
                                        std::chrono::milliseconds deadline);

// The exit status of runInChild.
int exitStatusOfChild(const std::function<int()>& work, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Runs a command (found on PATH), its output and error discarded; its exit
// status, or -1 when it could not start or did not end within `deadline`.
int runCommand(const std::vector<std::string>& command, std::chrono::milliseconds deadline = std::chrono::seconds(30));

}  // namespace keyinfo::testing
