// SPDX-License-Identifier: MIT
#include "oplog/file_lock.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using std::chrono::milliseconds;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(path, "");
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override { ::close(fd); }

  testing::TempDir dir;
  boost::filesystem::path path = dir / "kvt_log";
  int fd = -1;
};

// Whether a process is blocked waiting for a flock on `path`, as /proc/locks
// shows it: "1: -> FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF".
bool someoneWaitsForTheLockOn(const boost::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  const std::string inode = ":" + std::to_string(status.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

TEST_F(FileLockTest, FreeLockIsTakenAtOnce) {
  EXPECT_EQ(lockExclusively(fd, milliseconds(0)), LockOutcome::Taken);
}

TEST_F(FileLockTest, LockHeldPastTheBoundTimesOut) {
  const testing::LockHolder holder(path.string());
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(lockExclusively(fd, milliseconds(30)), LockOutcome::TimedOut);
}

TEST_F(FileLockTest, WaitEndsAsSoonAsTheHolderLetsGo) {
  testing::LockHolder holder(path.string());
  ASSERT_TRUE(holder.holding());
  // A bound far beyond the test's own time limit: the wait can only end by the release.
  auto waiting = std::async(std::launch::async, [this] { return lockExclusively(fd, milliseconds(3600 * 1000)); });
  for (int tries = 0; !someoneWaitsForTheLockOn(path) && tries < 100000; ++tries) std::this_thread::yield();
  ASSERT_TRUE(someoneWaitsForTheLockOn(path)) << "the wait never blocked";
  holder.release();
  EXPECT_EQ(waiting.get(), LockOutcome::Taken);
}

TEST_F(FileLockTest, WaitLeavesNoTimerHandlerOrMaskBehind) {
  struct sigaction ignoring {}, before {};
  ignoring.sa_handler = SIG_IGN;  // a disposition of the caller's own, which must come back
  ::sigaction(SIGALRM, &ignoring, &before);
  sigset_t blocked, maskBefore, maskAfter;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGALRM);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &maskBefore);  // a caller that blocks the signal itself

  const testing::LockHolder holder(path.string());
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(lockExclusively(fd, milliseconds(30)), LockOutcome::TimedOut);

  struct sigaction after {};
  ::sigaction(SIGALRM, nullptr, &after);
  ::pthread_sigmask(SIG_SETMASK, &maskBefore, &maskAfter);
  ::sigaction(SIGALRM, &before, nullptr);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  EXPECT_EQ(sigismember(&maskAfter, SIGALRM), 1);
  EXPECT_EQ(testing::readFile("/proc/self/timers"), "");
}

TEST_F(FileLockTest, OnlyTheWaitingThreadIsInterrupted) {
  int done[2];
  ASSERT_EQ(::pipe(done), 0);
  const testing::LockHolder holder(path.string());
  ASSERT_TRUE(holder.holding());
  std::thread waiter([this, &done] {
    const LockOutcome outcome = lockExclusively(fd, milliseconds(50));
    const char word = outcome == LockOutcome::TimedOut ? 'T' : 'x';
    EXPECT_EQ(::write(done[1], &word, 1), 1);
  });
  // This thread sits in a read the whole time; a signal meant for the process
  // rather than the waiting thread would end it early with EINTR.
  char word = 0;
  const ssize_t got = ::read(done[0], &word, 1);
  const int error = errno;
  waiter.join();
  ::close(done[0]);
  ::close(done[1]);
  EXPECT_EQ(got, 1) << "read failed: " << std::strerror(error);
  EXPECT_EQ(word, 'T');
}

}  // namespace
}  // namespace keyinfo
