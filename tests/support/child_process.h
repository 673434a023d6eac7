// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <sys/types.h>

namespace keyinfo::testing {

// Waits for the child `pid` to end, at most `deadline`; past it, kills the
// child and reaps it. Returns its wait status, or nothing when it had to be
// killed (or could not be waited for).
std::optional<int> waitWithDeadline(pid_t pid, std::chrono::milliseconds deadline);

// Runs `work` in a forked child, which exits with what `work` returns.
// Returns that exit status, or -1 when the child could not be started or did
// not exit by itself within `deadline`.
int exitStatusOfChild(const std::function<int()>& work, std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace keyinfo::testing
