// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// Many writers on one log: threads of one process and separate processes.
// Every entry must come out whole, with its own number, numbers contiguous.
#include "oplog/operation_log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/lock_holder.h"
#include "support/log_audit.h"
#include "support/log_calls.h"
#include "support/log_support.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using testing::auditLog;
using testing::LogAudit;

constexpr int kWriters = 8;
constexpr int kAppendsPerWriter = 200;

std::wstring writerDetail(int writer) { return L"writer " + std::to_wstring(writer); }

void appendAsWriter(const OperationLog& log, int writer) {
  for (int i = 0; i < kAppendsPerWriter; ++i) {
    log.appendEntry(L"DONGLE GET KEY", DONGLE_READ_ERROR, writerDetail(writer));
  }
}

// Runs `work(writer)` in kWriters forked processes at once, and waits for
// them all; a process stuck for any reason is ended after two minutes.
void inSeparateProcesses(const std::function<void(int writer)>& work) {
  const std::vector<int> statuses = testing::exitStatusesOfChildren(
      kWriters,
      [&work](int writer) {
        work(writer);
        return 0;
      },
      std::chrono::minutes(2));
  EXPECT_EQ(statuses, std::vector<int>(kWriters, 0));
}

void expectEveryWriterWholeAndInOrder(const LogAudit& audit) {
  EXPECT_EQ(audit.numbers.size(), static_cast<std::size_t>(kWriters * kAppendsPerWriter));
  EXPECT_EQ(audit.duplicateNumbers(), 0U);
  EXPECT_EQ(audit.brokenPieces, 0U);
  EXPECT_TRUE(audit.wholeAndNumberedInOrder());
  for (int writer = 0; writer < kWriters; ++writer) {
    const std::wstring detail = writerDetail(writer);
    EXPECT_EQ(audit.entriesWithDetail(std::string(detail.begin(), detail.end())),
              static_cast<std::size_t>(kAppendsPerWriter));
  }
}

// A count in memory shared with forked children.
class SharedCount {
 public:
  SharedCount()
      : count_(static_cast<std::atomic<int>*>(
            ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {
    new (count_) std::atomic<int>(0);
  }
  ~SharedCount() { ::munmap(count_, sizeof(std::atomic<int>)); }
  SharedCount(const SharedCount&) = delete;
  SharedCount& operator=(const SharedCount&) = delete;

  void add() const { ++*count_; }
  int value() const { return *count_; }

 private:
  std::atomic<int>* count_;
};

// Far beyond what any append here waits, however busy the machine: whether
// an append waited past the lock's real bound says how busy the machine was,
// not whether the lock works. The bound itself is tested on its own.
constexpr std::chrono::milliseconds kBoundNoAppendReaches = std::chrono::minutes(1);

// The real file lock, counting the appends that waited past the bound and
// so wrote without it: the lock's last try, as the write that follows sees
// it.
class LockThatCountsTimeOuts {
 public:
  LogCalls calls() const {
    LogCalls calls = testing::logCalls();
    calls.fcntl = [](int fd, int command, struct flock* lock) {
      const int result = ::fcntl(fd, command, lock);
      if (testing::isLockTry(command, *lock)) lastTry = result;
      return result;
    };
    calls.write = [&timeOuts = timeOuts_](int fd, const void* data, std::size_t count) {
      if (lastTry != 0) timeOuts.add();
      return ::write(fd, data, count);
    };
    return calls;
  }
  static Patience patience() {
    Patience patience;
    patience.lease = patience.firstLook = patience.reader = patience.stalled = patience.cap = kBoundNoAppendReaches;
    return patience;
  }
  int timeOuts() const { return timeOuts_.value(); }

 private:
  static thread_local int lastTry;
  SharedCount timeOuts_;
};

thread_local int LockThatCountsTimeOuts::lastTry = 0;

// The calls of the log's tests, with no file lock, and the write as given.
LogCalls withoutFileLock(WriteCall write) {
  LogCalls calls = testing::logCalls();
  calls.fcntl = [](int, int, struct flock*) {
    errno = ENOLCK;
    return -1;
  };
  calls.write = std::move(write);
  return calls;
}

class LogConcurrencyTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  boost::filesystem::path logPath = dir / "kvt_log";
  LockThatCountsTimeOuts fileLock;
  OperationLog log{logPath, fileLock.calls(), LockThatCountsTimeOuts::patience()};
};

TEST_F(LogConcurrencyTest, ThreadsOfOneProcessNeverShareOrTearAnEntry) {
  std::vector<std::thread> writers;
  writers.reserve(kWriters);
  for (int writer = 0; writer < kWriters; ++writer) writers.emplace_back(appendAsWriter, std::cref(log), writer);
  for (auto& writer : writers) writer.join();
  expectEveryWriterWholeAndInOrder(auditLog(testing::readFile(logPath)));
  EXPECT_EQ(fileLock.timeOuts(), 0);
}

// The process-wide lock alone keeps threads apart: with the file lock off,
// and a pause before each write that lets another thread in between finding
// the last number and writing, were there no other lock.
TEST_F(LogConcurrencyTest, ThreadsNeverShareANumberWithoutTheFileLock) {
  const OperationLog unlockedLog(logPath, withoutFileLock([](int fd, const void* data, std::size_t count) {
                                   std::this_thread::sleep_for(std::chrono::microseconds(100));
                                   return ::write(fd, data, count);
                                 }));
  std::vector<std::thread> writers;
  writers.reserve(kWriters);
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back(appendAsWriter, std::cref(unlockedLog), writer);
  }
  for (auto& writer : writers) writer.join();
  expectEveryWriterWholeAndInOrder(auditLog(testing::readFile(logPath)));
}

TEST_F(LogConcurrencyTest, SeparateProcessesNeverShareOrTearAnEntry) {
  inSeparateProcesses([this](int writer) { appendAsWriter(log, writer); });
  expectEveryWriterWholeAndInOrder(auditLog(testing::readFile(logPath)));
  EXPECT_EQ(fileLock.timeOuts(), 0) << "a writer waited past the bound and appended without the lock";
}

// Flushes as slow as an SD card's (a tenth of a second each) while other
// processes append: each is made once the lock is let go, so nobody waits
// for it, and the entries keep their own numbers.
TEST_F(LogConcurrencyTest, SlowFlushesAreMadeAfterTheLockIsLetGo) {
  constexpr int kAppendsEach = 3;
  const SharedCount flushedUnderTheLock;
  LogCalls calls = fileLock.calls();
  calls.fdatasync = [&flushedUnderTheLock](int fd) {
    if (testing::lockIsHeldThrough(fd)) flushedUnderTheLock.add();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ::fdatasync(fd);
  };
  const OperationLog slowLog(logPath, calls, LockThatCountsTimeOuts::patience());
  inSeparateProcesses([&slowLog](int writer) {
    for (int i = 0; i < kAppendsEach; ++i)
      slowLog.appendEntry(L"DONGLE GET KEY", DONGLE_READ_ERROR, writerDetail(writer));
  });
  const LogAudit audit = auditLog(testing::readFile(logPath));
  EXPECT_EQ(audit.numbers.size(), static_cast<std::size_t>(kWriters * kAppendsEach));
  EXPECT_EQ(audit.duplicateNumbers(), 0U);
  EXPECT_TRUE(audit.wholeAndNumberedInOrder());
  EXPECT_EQ(fileLock.timeOuts(), 0) << "a writer waited past the bound and appended without the lock";
  EXPECT_EQ(flushedUnderTheLock.value(), 0);
}

// All processes meet here on every append, between finding the last number
// and writing: without the file lock, each round they all number alike.
class ProcessBarrier {
 public:
  explicit ProcessBarrier(unsigned parties)
      : barrier_(static_cast<pthread_barrier_t*>(
            ::mmap(nullptr, sizeof(pthread_barrier_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {
    pthread_barrierattr_t shared;
    ::pthread_barrierattr_init(&shared);
    ::pthread_barrierattr_setpshared(&shared, PTHREAD_PROCESS_SHARED);
    ::pthread_barrier_init(barrier_, &shared, parties);
    ::pthread_barrierattr_destroy(&shared);
  }
  ~ProcessBarrier() {
    ::pthread_barrier_destroy(barrier_);
    ::munmap(barrier_, sizeof(pthread_barrier_t));
  }
  ProcessBarrier(const ProcessBarrier&) = delete;
  ProcessBarrier& operator=(const ProcessBarrier&) = delete;

  void wait() { ::pthread_barrier_wait(barrier_); }

 private:
  pthread_barrier_t* barrier_;
};

// The control for the test above: the same processes with the file lock
// turned off must be caught numbering alike, so the check cannot pass for
// want of real contention.
TEST_F(LogConcurrencyTest, ControlWithoutTheFileLockProcessesShareNumbers) {
  ProcessBarrier barrier(kWriters);
  const OperationLog unlocked(logPath, withoutFileLock([&barrier](int fd, const void* data, std::size_t count) {
                                barrier.wait();
                                return ::write(fd, data, count);
                              }));
  inSeparateProcesses([&unlocked](int writer) { appendAsWriter(unlocked, writer); });
  const LogAudit audit = auditLog(testing::readFile(logPath));
  EXPECT_GE(audit.duplicateNumbers(), static_cast<std::size_t>(kWriters - 1));
  EXPECT_FALSE(audit.wholeAndNumberedInOrder());
}

}  // namespace
}  // namespace keyinfo
