// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// Separate keyinfo runs writing one log at the same time.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "cli/keyinfo_runner.h"
#include "support/child_process.h"
#include "support/log_audit.h"

namespace keyinfo {
namespace {

class KeyinfoConcurrencyTest : public testing::KeyinfoCliTest {};

// Full size under qemu-user too: there each run starts an emulator, and the
// 1,600 runs take about a minute instead of ten seconds, well inside the
// test's deadline. A run waits for another run's lock as long as it
// changes hands, so however busy the machine, only a holder stalled for
// ten seconds could let a run go on without it.
TEST_F(KeyinfoConcurrencyTest, SeparateRunsNeverShareOrTearAnEntry) {
  constexpr int kRunners = 8, kRunsEach = 200;
  const std::vector<int> statuses = testing::exitStatusesOfChildren(
      kRunners,
      [this](int runner) {
        streamsDir = streams / std::to_string(runner);
        boost::filesystem::create_directory(streamsDir);
        for (int i = 0; i < kRunsEach; ++i) {
          if (run(std::nullopt).exitStatus != 1) return 1;  // no key: one "DONGLE OPEN" entry a run
        }
        return 0;
      },
      std::chrono::minutes(4));
  EXPECT_EQ(statuses, std::vector<int>(kRunners, 0)) << "a run failed, or a runner was past the deadline (-1)";
  const testing::LogAudit audit = testing::auditLog(testing::readFile(work / "kvt_log"));
  EXPECT_EQ(audit.numbers.size(), static_cast<std::size_t>(kRunners * kRunsEach));
  EXPECT_EQ(audit.brokenPieces, 0U);
  EXPECT_EQ(audit.entriesWithDetail("Opening dongle failed."), audit.numbers.size());
  EXPECT_EQ(audit.duplicateNumbers(), 0U);
  EXPECT_TRUE(audit.wholeAndNumberedInOrder());
}

}  // namespace
}  // namespace keyinfo
