// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// Separate keyinfo runs writing one log at the same time.
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "cli/keyinfo_runner.h"
#include "support/log_audit.h"

namespace keyinfo {
namespace {

class KeyinfoConcurrencyTest : public testing::KeyinfoCliTest {};

// Full size under qemu-user too: there each run starts an emulator, and the
// 1,600 runs take about a minute instead of ten seconds, well inside the
// test's deadline.
TEST_F(KeyinfoConcurrencyTest, SeparateRunsNeverShareOrTearAnEntry) {
  constexpr int kRunners = 8, kRunsEach = 200;
  std::vector<pid_t> runners;
  for (int r = 0; r < kRunners; ++r) {
    const pid_t runner = ::fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
      streamsDir = streams / std::to_string(r);
      boost::filesystem::create_directory(streamsDir);
      for (int i = 0; i < kRunsEach; ++i) {
        if (run(std::nullopt).exitStatus != 1) ::_exit(1);  // no key: one "DONGLE OPEN" entry a run
      }
      ::_exit(0);
    }
    runners.push_back(runner);
  }
  for (const pid_t runner : runners) {
    int status = 0;
    ::waitpid(runner, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const testing::LogAudit audit = testing::auditLog(testing::readFile(work / "kvt_log"));
  EXPECT_EQ(audit.numbers.size(), static_cast<std::size_t>(kRunners * kRunsEach));
  EXPECT_EQ(audit.duplicateNumbers(), 0U);
  EXPECT_EQ(audit.brokenPieces, 0U);
  EXPECT_TRUE(audit.wholeAndNumberedInOrder());
  EXPECT_EQ(audit.entriesWithDetail("Opening dongle failed."), audit.numbers.size());
}

}  // namespace
}  // namespace keyinfo
