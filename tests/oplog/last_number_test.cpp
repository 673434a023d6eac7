// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/last_number.h"

#include <cerrno>
#include <deque>
#include <string>

#include <gtest/gtest.h>

#include "support/log_support.h"
#include "support/memory_file.h"

namespace keyinfo {
namespace {

const std::string kEntry41 = testing::earlierEntry();

// pread, counting its calls.
struct CountedReads {
  int calls = 0;
  TailReading reading() {
    TailReading counted;
    counted.read = [this](int fd, void* buffer, std::size_t count, off_t offset) {
      ++calls;
      return ::pread(fd, buffer, count, offset);
    };
    return counted;
  }
};

// Wherever the last entry lies, so that it straddles every block boundary
// the walk may meet: crossing it takes two reads at most.
TEST(LastNumberTest, CrossingAnOrdinaryEntryTakesAtMostTwoReads) {
  for (std::size_t before = 5; before <= 8192 + 5; before += 3) {
    const std::string log = "top\n" + std::string(before - 4 - 1, 'x') + "\n" + kEntry41;
    const testing::MemoryFile file(log);
    CountedReads reads;
    ASSERT_EQ(recoverLastNumber(file.fd(), log.size(), reads.reading()), 41U) << before;
    ASSERT_LE(reads.calls, 2) << before;
  }
}

// The walk crosses a long line in blocks that grow as it goes: a mebibyte
// in a few dozen reads, where one read a page would take 256.
TEST(LastNumberTest, LongLineIsCrossedInGrowingBlocks) {
  const std::string log = "top\n" + kEntry41 + std::string(std::size_t{1} << 20, 'x') + "\n";
  const testing::MemoryFile file(log);
  CountedReads reads;
  EXPECT_EQ(recoverLastNumber(file.fd(), log.size(), reads.reading()), 0U);  // a line this long ends the walk
  EXPECT_LE(reads.calls, 32);
}

TEST(LastNumberTest, ReadFailuresGiveZeroAndInterruptionsAreRetried) {
  const std::string log = "top\n" + kEntry41;
  const testing::MemoryFile file(log);
  const struct {
    const char* name;
    std::deque<int> errors;  // errno of the first reads, 0 for a real read
    std::uint32_t expected;
  } cases[] = {
      {"no failure", {}, 41},
      {"interrupted twice", {EINTR, EINTR}, 41},
      {"I/O error", {EIO}, 0},
      {"not readable", {EBADF}, 0},
  };
  for (auto c : cases) {
    TailReading failing;
    failing.read = [&c](int fd, void* buffer, std::size_t count, off_t offset) -> ssize_t {
      if (c.errors.empty()) return ::pread(fd, buffer, count, offset);
      errno = c.errors.front();
      c.errors.pop_front();
      return -1;
    };
    EXPECT_EQ(recoverLastNumber(file.fd(), log.size(), failing), c.expected) << c.name;
  }
}

TEST(LastNumberTest, FileShorterThanItsSizeGivesZero) {
  // The file was cut after its size was taken: the read comes up short.
  const testing::MemoryFile file("top\n" + kEntry41);
  EXPECT_EQ(recoverLastNumber(file.fd(), 4 + kEntry41.size() + 10), 0U);
}

}  // namespace
}  // namespace keyinfo
