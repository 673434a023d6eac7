// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/last_number.h"

#include <cerrno>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/file_descriptor.h"
#include "support/log_support.h"
#include "support/memory_file.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

const std::string kEntry41 = testing::earlierEntry();

// pread, counting its calls.
struct CountedReads {
  int calls = 0;
  LogCalls logCalls() {
    LogCalls counted;
    counted.pread = [this](int fd, void* buffer, std::size_t count, off_t offset) {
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
    ASSERT_EQ(recoverLastNumber(reads.logCalls(), file.fd(), log.size()), 41U) << before;
    ASSERT_LE(reads.calls, 2) << before;
  }
}

// The log's last block, where an ordinary log's walk ends, is read without
// asking where its data lies: such an append makes no lseek.
TEST(LastNumberTest, LastBlockIsReadWithoutAskingWhereItsDataLies) {
  const std::string log = "top\n" + kEntry41 + kEntry41;
  const testing::MemoryFile file(log);
  LogCalls calls;
  int questions = 0;
  calls.lseek = [&questions](int fd, off_t offset, int whence) {
    ++questions;
    return ::lseek(fd, offset, whence);
  };
  EXPECT_EQ(recoverLastNumber(calls, file.fd(), log.size()), 41U);
  EXPECT_EQ(questions, 0);
}

// The walk crosses a long line in blocks that grow as it goes: a mebibyte
// in a few dozen reads, where one read a page would take 256.
TEST(LastNumberTest, LongLineIsCrossedInGrowingBlocks) {
  const std::string log = "top\n" + kEntry41 + std::string(std::size_t{1} << 20, 'x') + "\n";
  const testing::MemoryFile file(log);
  CountedReads reads;
  EXPECT_EQ(recoverLastNumber(reads.logCalls(), file.fd(), log.size()), 0U);  // a line this long ends the walk
  EXPECT_LE(reads.calls, 32);
}

// pread, counting the bytes it reads.
struct CountedBytes {
  std::uint64_t bytes = 0;
  LogCalls logCalls() {
    LogCalls counted;
    counted.pread = [this](int fd, void* buffer, std::size_t count, off_t offset) {
      const ssize_t got = ::pread(fd, buffer, count, offset);
      if (got > 0) bytes += static_cast<std::uint64_t>(got);
      return got;
    };
    return counted;
  }
};

// A sparse log, as a crash, or another user in a shared folder, may leave
// one: the walk passes over a hole without reading it, so that its cost
// follows the log's data, not its size, and finds what reading every NUL
// byte of the hole would find. On a real file of the disk that holds the
// temporary folder.
TEST(LastNumberTest, HolesArePassedOverAndGiveWhatTheirNulBytesWould) {
  constexpr std::uint64_t kHuge = std::uint64_t{15} << 40;  // 15 TiB
  const struct {
    const char* name;
    std::string before;
    std::uint64_t hole;
    std::string after;
    std::uint32_t number;
    bool needsLineEnd;
  } cases[] = {
      {"an entry line, then a hole without LF", "x\nop #41:", kHuge, "", 0, true},
      {"a complete entry line, then a hole", "x\nop #41:\n", kHuge, "", 41, true},
      {"an entry line that runs into the hole", "x\nop #41:", std::uint64_t{1} << 30, "\n", 41, false},
      {"an entry line without its colon that runs into the hole", "x\nop #41", std::uint64_t{1} << 30, "\n", 41, false},
      {"the same, ending where a page ends", std::string(4089, 'x') + "\nop #41", std::uint64_t{1} << 30, "\n", 41,
       false},
      {"a hole, then an entry", "x\n", std::uint64_t{1} << 30, "\n" + kEntry41, 41, false},
      {"a hole in a line over 99 bytes", "x\n" + kEntry41 + "note ", std::uint64_t{1} << 30, "\n", 0, false},
  };
  const testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const boost::filesystem::path path = dir / "kvt_log";
    testing::writeFile(path, c.before);
    const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    const std::uint64_t size = c.before.size() + c.hole + c.after.size();
    if (::ftruncate(file.get(), static_cast<off_t>(c.before.size() + c.hole)) != 0) {
      GTEST_SKIP() << "the temporary folder's file system holds no file of " << size << " bytes";
    }
    ASSERT_EQ(::pwrite(file.get(), c.after.data(), c.after.size(), static_cast<off_t>(c.before.size() + c.hole)),
              static_cast<ssize_t>(c.after.size()));
    CountedBytes reads;
    const std::optional<AppendPoint> point = findAppendPoint(reads.logCalls(), file.get(), size);
    if (!point) {
      ADD_FAILURE() << "a read failed";
      continue;
    }
    EXPECT_EQ(point->lastNumber, c.number);
    EXPECT_EQ(point->needsLineEnd, c.needsLineEnd);
    EXPECT_LE(reads.bytes, std::uint64_t{256} * 1024) << "the hole was read";
  }
}

// A last line of scattered bytes, as another user may leave in a log they
// own: one real byte every 192 KiB for 64 MiB. The walk asks where the
// data lies before each read and reads only that, and finds each hole's
// start going back from its end: its questions and its reads follow the
// file's few real pages, not its length.
TEST(LastNumberTest, ScatteredTailCostsWhatItsDataCosts) {
  const testing::TempDir dir;
  const boost::filesystem::path path = dir / "kvt_log";
  testing::writeFile(path, "top\n" + kEntry41);
  const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  constexpr std::uint64_t kTail = std::uint64_t{64} << 20, kEvery = std::uint64_t{192} << 10;
  const std::uint64_t size = 4 + kEntry41.size() + kTail;
  std::uint64_t scattered = 0;
  for (std::uint64_t at = 4 + kEntry41.size() + kEvery - 1; at < size; at += kEvery, ++scattered) {
    ASSERT_EQ(::pwrite(file.get(), "x", 1, static_cast<off_t>(at)), 1);
  }
  ASSERT_EQ(::ftruncate(file.get(), static_cast<off_t>(size)), 0);
  if (::lseek(file.get(), 0, SEEK_HOLE) == static_cast<off_t>(size)) {
    GTEST_SKIP() << "the temporary folder's file system tells no holes";
  }
  CountedBytes reads;
  LogCalls calls = reads.logCalls();
  int questions = 0;
  calls.lseek = [&questions](int fd, off_t offset, int whence) {
    ++questions;
    return ::lseek(fd, offset, whence);
  };
  const std::optional<AppendPoint> point = findAppendPoint(calls, file.get(), size);
  if (!point) {
    ADD_FAILURE() << "a read failed";
    return;
  }
  EXPECT_EQ(point->lastNumber, 41U);
  EXPECT_TRUE(point->needsLineEnd);
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_LE(reads.bytes, (scattered + 2) * 2 * page) << "holes were read";
  EXPECT_LE(questions, static_cast<int>(scattered + 2) * 16) << "a hole's start was searched for from afar";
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
    LogCalls failing;
    failing.pread = [&c](int fd, void* buffer, std::size_t count, off_t offset) -> ssize_t {
      if (c.errors.empty()) return ::pread(fd, buffer, count, offset);
      errno = c.errors.front();
      c.errors.pop_front();
      return -1;
    };
    EXPECT_EQ(recoverLastNumber(failing, file.fd(), log.size()), c.expected) << c.name;
  }
}

TEST(LastNumberTest, FileShorterThanItsSizeGivesZero) {
  // The file was cut after its size was taken: the read comes up short.
  const testing::MemoryFile file("top\n" + kEntry41);
  EXPECT_EQ(recoverLastNumber(LogCalls(), file.fd(), 4 + kEntry41.size() + 10), 0U);
  EXPECT_TRUE(findAppendPoint(LogCalls(), file.fd(), 4 + kEntry41.size() + 10).has_value()) << "no failure";
}

// A read that fails (an I/O error) leaves the last number unknown: the
// append point is none, rather than a number the log may already hold.
TEST(LastNumberTest, ReadFailureGivesNoAppendPoint) {
  const std::string log = "top\n" + kEntry41 + std::string(std::size_t{1} << 16, 'x') + "\n";
  const testing::MemoryFile file(log);
  for (const int failingRead : {1, 2}) {
    int reads = 0;
    LogCalls failing;
    failing.pread = [&](int fd, void* buffer, std::size_t count, off_t offset) -> ssize_t {
      if (++reads < failingRead) return ::pread(fd, buffer, count, offset);
      errno = EIO;
      return -1;
    };
    EXPECT_FALSE(findAppendPoint(failing, file.fd(), log.size()).has_value()) << "read " << failingRead;
  }
}

// A file system that cannot tell where holes are (lseek with SEEK_DATA
// fails) has its NUL bytes read as data, not taken as a hole.
TEST(LastNumberTest, FileSystemThatCannotTellHolesHasItsNulBytesRead) {
  const std::string log = "x\nop #41:\n" + std::string(std::size_t{3} * 4096, '\0');
  const testing::MemoryFile file(log, testing::MemoryFile::Holes::ForNulPages);
  LogCalls cannotTell;
  cannotTell.lseek = [](int, off_t, int) -> off_t {
    errno = EINVAL;
    return -1;
  };
  const std::optional<AppendPoint> point = findAppendPoint(cannotTell, file.fd(), log.size());
  if (!point) {
    ADD_FAILURE() << "a read failed";
    return;
  }
  EXPECT_EQ(point->lastNumber, 41U);
  EXPECT_TRUE(point->needsLineEnd);
}

}  // namespace
}  // namespace keyinfo
