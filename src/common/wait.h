// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>

#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>

namespace keyinfo {

// Waits the given time: sleepFor, or a stand-in in tests.
using Wait = std::function<void(std::chrono::milliseconds)>;

// Sleeps through Boost.Thread's inline code alone, which hands the time to
// the C library as keyinfo builds it. On 32-bit targets Debian's compiled
// Boost.Thread has a 32-bit time_t, keyinfo a 64-bit one: a sleep that gives
// the library a timespec (no_interruption_point::sleep_for) reads it wrongly
// there and returns at once.
inline void sleepFor(std::chrono::milliseconds duration) {
  boost::this_thread::sleep_for(boost::chrono::milliseconds(duration.count()));
}

}  // namespace keyinfo
