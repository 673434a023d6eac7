// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>

#include "oplog/log_calls.h"

namespace keyinfo {

// How long an append waits for what another process holds on the log
// before it goes on without. keyinfo's own appends hold the lock for well
// under a millisecond, but on a busy machine hundreds of runs may queue for
// it, each in turn: a writer's lock is waited for as long as it changes
// hands. log_lock.h says who is a writer. Each wait has a name of its own,
// so that one can change without the others.
//
// For a lease holder (a file server, an indexer) to let go of the log.
constexpr std::chrono::milliseconds kLeaseWait{1000};
// Before it, a held lock is only waited for; from it on, the lock in the
// way is looked at, to tell a reader's from a writer's.
constexpr std::chrono::milliseconds kFirstLookAtLock{1000};
// For a reader's lock.
constexpr std::chrono::milliseconds kReaderLockWait{1000};
// For a writer's lock, since it last changed hands.
constexpr std::chrono::milliseconds kLockWaitStalled{10000};
// For a writer's lock in all, so that writers who pass it among themselves
// for ever cannot hold a run either.
constexpr std::chrono::milliseconds kLockWaitCap{60000};
// How often a run looks at the lock in the way once it has looked first:
// when it last changed hands is known to within this.
constexpr std::chrono::milliseconds kLockLookInterval{100};
struct Patience {
  std::chrono::milliseconds lease = kLeaseWait;
  std::chrono::milliseconds firstLook = kFirstLookAtLock;
  std::chrono::milliseconds reader = kReaderLockWait;
  std::chrono::milliseconds stalled = kLockWaitStalled;
  std::chrono::milliseconds cap = kLockWaitCap;
};

using TimePoint = std::chrono::steady_clock::time_point;

// One attempt at something another process may hold: 0 when it succeeded, else
// its errno, EWOULDBLOCK while another holds it.
using Attempt = std::function<int()>;

// When to give up, as things stand at `now`, after a try that found the
// thing held; `now` or earlier gives up at once.
using Deadline = std::function<TimePoint(TimePoint now)>;

// Makes `attempt` until it gives anything but EWOULDBLOCK or EINTR, or until
// `giveUpAt` says the time is up, telling the time and pausing through
// `calls`. After EINTR it tries again at once; after EWOULDBLOCK, after a
// pause that grows as SQLite's busy handler grows it (1 ms at first, 100 ms
// at most), the last one ending at the deadline. Returns what the last
// attempt gave: EWOULDBLOCK when the time ran out.
int retryWhileHeld(const LogCalls& calls, const Attempt& attempt, const Deadline& giveUpAt);

// A deadline that does not move: `bound` after `start`.
Deadline boundAfter(TimePoint start, std::chrono::milliseconds bound);

}  // namespace keyinfo
