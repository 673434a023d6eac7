// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>

#include "oplog/log_calls.h"

namespace keyinfo {

// How long an append waits for what another process holds on the log (a
// lease on it, its lock) before it goes on without: `bound` for anyone,
// and up to `cap` for a holder that may be waited for longer (log_lock.h
// says who). keyinfo's own appends hold the lock for well under a
// millisecond, but on a busy machine hundreds of runs may queue for it,
// each in turn.
constexpr std::chrono::milliseconds kLockWaitBound{1000};
constexpr std::chrono::milliseconds kLockWaitCap{10000};
struct Patience {
  std::chrono::milliseconds bound = kLockWaitBound;
  std::chrono::milliseconds cap = kLockWaitCap;
};

// One attempt at something another process may hold: 0 when it succeeded, else
// its errno, EWOULDBLOCK while another holds it.
using Attempt = std::function<int()>;

// Whether the one who holds it now may be waited for past the bound.
using MayOutlastTheBound = std::function<bool()>;

// Makes `attempt` until it gives anything but EWOULDBLOCK or EINTR, telling
// the time and pausing through `calls`. After EINTR it tries again at once;
// after EWOULDBLOCK, after a pause that grows as SQLite's busy handler
// grows it (1 ms at first, 100 ms at most). It gives up once the bound
// since `start` has passed, unless `outlasts` says the holder may be waited
// for longer (asked only then), and in any case once the cap has; the last
// pause ends there. Returns what the last attempt gave: EWOULDBLOCK when
// the time ran out.
int retryWhileHeld(const LogCalls& calls, const Patience& patience, std::chrono::steady_clock::time_point start,
                   const Attempt& attempt, const MayOutlastTheBound& outlasts = {});

}  // namespace keyinfo
