// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// Separate keyinfo runs writing one log at the same time.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "cli/keyinfo_runner.h"
#include "oplog/retry.h"
#include "support/child_process.h"
#include "support/log_audit.h"

namespace keyinfo {
namespace {

class KeyinfoConcurrencyTest : public testing::KeyinfoCliTest {};

constexpr int kAllRunsEnded = 0, kARunFailed = 1, kARunOutlastedTheBound = 2;

// Full size under qemu-user too: there each run starts an emulator, and the
// 1,600 runs take about a minute instead of ten seconds, well inside the
// test's deadline. A run waits for the lock one real bound at most and then
// writes without it; only a run that lasted that long can have done so. If
// one did, the machine was too busy for the runs to show the lock, and the
// test skips rather than pass or fail on luck.
TEST_F(KeyinfoConcurrencyTest, SeparateRunsNeverShareOrTearAnEntry) {
  constexpr int kRunners = 8, kRunsEach = 200;
  const std::vector<int> statuses = testing::exitStatusesOfChildren(
      kRunners,
      [this](int runner) {
        streamsDir = streams / std::to_string(runner);
        boost::filesystem::create_directory(streamsDir);
        int result = kAllRunsEnded;
        for (int i = 0; i < kRunsEach; ++i) {
          const auto start = std::chrono::steady_clock::now();
          if (run(std::nullopt).exitStatus != 1) return kARunFailed;  // no key: one "DONGLE OPEN" entry a run
          if (std::chrono::steady_clock::now() - start >= kLockWaitBound) result = kARunOutlastedTheBound;
        }
        return result;
      },
      std::chrono::minutes(4));
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kARunFailed), 0);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), -1), 0);  // a runner past the deadline
  const testing::LogAudit audit = testing::auditLog(testing::readFile(work / "kvt_log"));
  EXPECT_EQ(audit.numbers.size(), static_cast<std::size_t>(kRunners * kRunsEach));
  EXPECT_EQ(audit.brokenPieces, 0U);
  EXPECT_EQ(audit.entriesWithDetail("Opening dongle failed."), audit.numbers.size());
  if (std::count(statuses.begin(), statuses.end(), kARunOutlastedTheBound) > 0) {
    GTEST_SKIP() << "a run lasted past the lock's bound of " << kLockWaitBound.count()
                 << " ms: the machine was too busy to show that runs wait for each other";
  }
  EXPECT_EQ(audit.duplicateNumbers(), 0U);
  EXPECT_TRUE(audit.wholeAndNumberedInOrder());
}

}  // namespace
}  // namespace keyinfo
