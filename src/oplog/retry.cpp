// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/retry.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

namespace keyinfo {
namespace {

using std::chrono::milliseconds;

// SQLite's busy handler's pauses. Short at first, so that a lock held for a
// moment is taken the moment after; long later on, so that hundreds of
// runs queued for the lock leave the processor to the one that holds it.
constexpr std::array<milliseconds, 12> kPauses{milliseconds(1),  milliseconds(2),  milliseconds(5),  milliseconds(10),
                                               milliseconds(15), milliseconds(20), milliseconds(25), milliseconds(25),
                                               milliseconds(25), milliseconds(50), milliseconds(50), milliseconds(100)};

}  // namespace

int retryWhileHeld(const LogCalls& calls, const Attempt& attempt, const Deadline& giveUpAt) {
  for (std::size_t pausesMade = 0;;) {
    const int result = attempt();
    if (result != EWOULDBLOCK && result != EINTR) return result;
    const TimePoint now = calls.now();
    const TimePoint deadline = giveUpAt(now);
    if (now >= deadline) return result;
    // A signal's handler may end an attempt early (open, fcntl); that is no answer.
    if (result == EINTR) continue;
    const auto left = std::chrono::ceil<milliseconds>(deadline - now);
    calls.sleep(std::min(kPauses[std::min(pausesMade++, kPauses.size() - 1)], left));
  }
}

Deadline boundAfter(TimePoint start, std::chrono::milliseconds bound) {
  return [deadline = start + bound](TimePoint) { return deadline; };
}

}  // namespace keyinfo
