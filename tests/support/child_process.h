// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace keyinfo::testing {

// Waits for the child `pid` to end, at most `deadline`; past it, kills the
// child and reaps it. Returns its wait status, or nothing when it had to be
// killed (or could not be waited for).
std::optional<int> waitWithDeadline(pid_t pid, std::chrono::milliseconds deadline);

}  // namespace keyinfo::testing
