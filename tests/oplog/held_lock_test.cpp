// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// Who holds the log's lock, and whether that process is at work, as the
// kernel's tables in /proc say.
#include "oplog/held_lock.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_descriptor.h"
#include "support/holding_process.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

// A child that sleeps, reading a pipe, until let go; or that keeps busy.
testing::HoldingProcess child(bool busy) {
  return testing::HoldingProcess([busy](int ready, int release) {
    if (::write(ready, "y", 1) != 1) ::_exit(1);
    if (busy) ::fcntl(release, F_SETFL, O_NONBLOCK);
    char byte = 0;
    while (::read(release, &byte, 1) < 0 && (errno == EAGAIN || errno == EINTR)) {
    }
  });
}

// The state letter /proc gives `pid`, once it is `wanted` (within ten seconds).
bool reachesState(pid_t pid, char wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (processState(pid) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(HeldLockTest, HolderOfTheFlockIsNamedAndNoneWhereNoneIsHeld) {
  const testing::TempDir dir;
  testing::writeFile(dir / "kvt_log", "");
  testing::writeFile(dir / "other", "");
  const FileDescriptor log(::open((dir / "kvt_log").c_str(), O_RDONLY | O_CLOEXEC));
  const FileDescriptor other(::open((dir / "other").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(flockHolder(log.get()), std::nullopt);
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  EXPECT_EQ(flockHolder(log.get()), std::nullopt) << "another file's lock";
  const FileDescriptor locked(::open((dir / "kvt_log").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(locked.get(), LOCK_EX), 0);
  if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "no /proc/locks here";
  EXPECT_EQ(flockHolder(log.get()), ::getpid());
}

TEST(HeldLockTest, ARunningProcessIsAtWorkAndASleepingOrStoppedOneIsNot) {
  // Other processes only: qemu-user makes up the calling process's own
  // /proc/self/stat, and a lock's holder is always another process.
  if (!std::ifstream("/proc/self/stat")) GTEST_SKIP() << "no /proc here";
  const testing::HoldingProcess busy = child(true);
  ASSERT_TRUE(busy.holding());
  EXPECT_TRUE(isAtWork(busy.pid()));
  const testing::HoldingProcess sleeping = child(false);
  ASSERT_TRUE(sleeping.holding());
  ASSERT_TRUE(reachesState(sleeping.pid(), 'S'));
  EXPECT_FALSE(isAtWork(sleeping.pid()));
  ASSERT_EQ(::kill(busy.pid(), SIGSTOP), 0);
  ASSERT_TRUE(reachesState(busy.pid(), 'T'));
  EXPECT_FALSE(isAtWork(busy.pid()));
  ::kill(busy.pid(), SIGCONT);
  EXPECT_FALSE(isAtWork(0));
  EXPECT_FALSE(isAtWork(-1));
}

}  // namespace
}  // namespace keyinfo
