// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "wait.h"

namespace keyinfo {

// The time on a clock that only goes forward.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// How long an append waits for the log to be free (for a lease holder to
// let go, for another process's file lock) before it goes on without, and
// how it tells and waits the time. keyinfo's own appends hold the lock for
// well under a millisecond, but on a busy machine hundreds of runs may
// queue for it, each in turn: a waiter goes on waiting while the holder
// shows progress (the log grows), and gives up when nothing has moved for
// `bound`, or in any case after `cap`, so that a holder who grows the log
// for ever cannot hold a run either.
constexpr std::chrono::milliseconds kLockWaitBound{1000};
constexpr std::chrono::milliseconds kLockWaitCap{10000};
struct Patience {
  std::chrono::milliseconds bound = kLockWaitBound;  // with no sign of progress
  std::chrono::milliseconds cap = kLockWaitCap;      // in all
  SteadyClock now = std::chrono::steady_clock::now;
  Wait wait = sleepFor;
};

// One attempt at something another process may hold: 0 when it succeeded, else
// its errno, EWOULDBLOCK while another holds it.
using Attempt = std::function<int()>;

// What shows that whoever holds what is waited for is at work, not stuck.
struct HolderProgress {
  // A value that changes as the holder works (the log's length): asked
  // after every try.
  std::function<std::uint64_t()> sign;
  // Whether the holder is at work right now, though nothing changed (it is
  // running, or ready to, on a busy machine): asked only once the bound has
  // passed without a change.
  std::function<bool()> atWork;
};

// Makes `attempt` until it gives anything but EWOULDBLOCK or EINTR. After
// EINTR it tries again at once; after EWOULDBLOCK, after a pause that grows
// as SQLite's busy handler grows it (1 ms at first, 100 ms at most), as long
// as neither the bound since `start` or since the holder last showed
// progress, nor the cap since `start`, has passed (the last pause ends
// there). Without `progress`, the holder shows none. Returns what the last
// attempt gave: EWOULDBLOCK when the time ran out.
int retryWhileHeld(const Patience& patience, std::chrono::steady_clock::time_point start, const Attempt& attempt,
                   const HolderProgress& progress = {});

}  // namespace keyinfo
