// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>

#include "wait.h"

namespace keyinfo {

// The time on a clock that only goes forward.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// How long an append waits for the log to be free (for a lease holder to
// let go, for another process's file lock) before it goes on without, and
// how it tells and waits the time. keyinfo's own appends hold the lock for
// well under a millisecond.
constexpr std::chrono::milliseconds kLockWaitBound{1000};
struct Patience {
  std::chrono::milliseconds bound = kLockWaitBound;
  SteadyClock now = std::chrono::steady_clock::now;
  Wait wait = sleepFor;
};

// One attempt at something another process may hold: 0 when it succeeded, else
// its errno, EWOULDBLOCK while another holds it.
using Attempt = std::function<int()>;

// Makes `attempt` until it gives anything but EWOULDBLOCK or EINTR. After
// EINTR it tries again at once; after EWOULDBLOCK, after a pause that grows
// as SQLite's busy handler grows it, as long as the bound since `start` has
// not passed (the last pause ends at the bound). Returns what the last
// attempt gave: EWOULDBLOCK when the bound ran out.
int retryWhileHeld(const Patience& patience, std::chrono::steady_clock::time_point start, const Attempt& attempt);

}  // namespace keyinfo
