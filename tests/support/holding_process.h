// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <sys/types.h>

namespace keyinfo::testing {

// Another process that holds something an append may wait for (a file lock,
// a lease), from construction until it is let go: the one fork, ready pipe
// and bounded wait of every holder the tests use.
class HoldingProcess {
 public:
  // Runs `hold` in a forked child. It writes one byte to `ready` once it
  // holds, and lets go once `release` reads end of file, or sooner by its own
  // rule. Waits up to ten seconds for that byte, unless told not to: a child
  // that must first wait for something else says so later.
  enum class Await { Holding, Nothing };
  explicit HoldingProcess(const std::function<void(int ready, int release)>& hold, Await await = Await::Holding);
  ~HoldingProcess();
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;

  // Whether it said it holds.
  bool holding() const { return holding_; }
  // Waits up to `within` for it to say it holds; whether it did.
  bool awaitHolding(std::chrono::milliseconds within = std::chrono::seconds(10));
  pid_t pid() const { return child_; }
  // Tells it to let go and waits for its end, killing it past `within`:
  // its wait status, when it ended by itself.
  std::optional<int> end(std::chrono::milliseconds within = std::chrono::seconds(10));

 private:
  pid_t child_ = -1;
  int ready_ = -1;    // where it says it holds
  int release_ = -1;  // closing it tells the child to let go
  bool holding_ = false;
};

}  // namespace keyinfo::testing
