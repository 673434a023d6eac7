// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <numeric>
#include <vector>

#include "support/log_calls.h"

namespace keyinfo::testing {

// A steady clock that stands still but for the waits made on it: each wait
// moves it on by exactly its length, at once, and is recorded.
class FakeTime {
 public:
  // The calls of logCalls, telling and waiting this time.
  LogCalls calls() {
    LogCalls calls = logCalls();
    calls.now = [this] { return now_; };
    calls.sleep = [this](std::chrono::milliseconds pause) {
      pauses.push_back(pause);
      now_ += pause;
      if (onWait) onWait();
    };
    return calls;
  }

  std::chrono::milliseconds waited() const {
    return std::accumulate(pauses.begin(), pauses.end(), std::chrono::milliseconds(0));
  }

  std::vector<std::chrono::milliseconds> pauses;
  std::function<void()> onWait;  // runs after each wait

 private:
  std::chrono::steady_clock::time_point now_{};
};

}  // namespace keyinfo::testing
