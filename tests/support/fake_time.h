// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <numeric>
#include <vector>

#include "oplog/retry.h"

namespace keyinfo::testing {

// A steady clock that stands still but for the waits made on it: each wait
// moves it on by exactly its length, at once, and is recorded.
class FakeTime {
 public:
  // The default patience (its bound included), telling and waiting this time.
  Patience patience() {
    Patience patience;
    patience.now = [this] { return now_; };
    patience.wait = [this](std::chrono::milliseconds pause) {
      pauses.push_back(pause);
      now_ += pause;
      if (onWait) onWait();
    };
    return patience;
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
