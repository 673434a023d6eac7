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

int retryWhileHeld(const Patience& patience, std::chrono::steady_clock::time_point start, const Attempt& attempt,
                   const HolderProgress& progress) {
  auto quietSince = start;
  std::uint64_t lastSign = progress.sign ? progress.sign() : 0;
  for (std::size_t pausesMade = 0;; ++pausesMade) {
    int result = attempt();
    // A signal's handler may end an attempt early (flock, open); that is no answer.
    while (result == EINTR) result = attempt();
    if (result != EWOULDBLOCK) return result;
    const auto now = patience.now();
    if (progress.sign) {
      const std::uint64_t sign = progress.sign();
      if (sign != lastSign) quietSince = now;
      lastSign = sign;
    }
    if (now >= quietSince + patience.bound && progress.atWork && progress.atWork()) quietSince = now;
    const auto givingUp = std::min(quietSince + patience.bound, start + patience.cap);
    if (now >= givingUp) return result;
    const auto left = std::chrono::ceil<milliseconds>(givingUp - now);
    patience.wait(std::min(kPauses[std::min(pausesMade, kPauses.size() - 1)], left));
  }
}

}  // namespace keyinfo
