// SPDX-License-Identifier: MIT
#include "oplog/waiting.h"

#include <algorithm>
#include <array>

#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>

namespace keyinfo {
namespace {

using std::chrono::milliseconds;

// Short enough later on that a waiter still tries a hundred times a second:
// the lock is not queued, and a waiter that sleeps long misses the moments
// it is free while others take it in turn.
constexpr std::array<milliseconds, 4> kPauses{milliseconds(1), milliseconds(2), milliseconds(5), milliseconds(10)};

}  // namespace

// Through Boost.Thread's inline code alone, which hands the time to the C
// library as keyinfo builds it. On 32-bit targets Debian's compiled
// Boost.Thread has a 32-bit time_t, keyinfo a 64-bit one: a sleep that gives
// the library a timespec (no_interruption_point::sleep_for) reads it wrongly
// there and returns at once.
void sleepFor(milliseconds duration) { boost::this_thread::sleep_for(boost::chrono::milliseconds(duration.count())); }

RetryPauses::RetryPauses(const Patience& patience) : patience_(patience), start_(patience.now()) {}

bool RetryPauses::pauseBeforeNextTry() {
  const auto elapsed = patience_.now() - start_;
  if (elapsed >= patience_.bound) return false;
  const auto left = std::chrono::ceil<milliseconds>(patience_.bound - elapsed);
  const milliseconds pause = kPauses[std::min(pausesMade_, kPauses.size() - 1)];
  ++pausesMade_;
  patience_.wait(std::min(pause, left));
  return true;
}

}  // namespace keyinfo
