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

// Short enough later on that a waiter still tries a hundred times a second:
// a lock is not queued, and a waiter that sleeps long misses the moments
// it is free while others take it in turn.
constexpr std::array<milliseconds, 4> kPauses{milliseconds(1), milliseconds(2), milliseconds(5), milliseconds(10)};

}  // namespace

int retryWhileHeld(const Patience& patience, std::chrono::steady_clock::time_point start, const Attempt& attempt) {
  for (std::size_t pausesMade = 0;; ++pausesMade) {
    int result = attempt();
    // A signal's handler may end an attempt early (flock, open); that is no answer.
    while (result == EINTR) result = attempt();
    if (result != EWOULDBLOCK) return result;
    const auto elapsed = patience.now() - start;
    if (elapsed >= patience.bound) return result;
    const auto left = std::chrono::ceil<milliseconds>(patience.bound - elapsed);
    patience.wait(std::min(kPauses[std::min(pausesMade, kPauses.size() - 1)], left));
  }
}

}  // namespace keyinfo
