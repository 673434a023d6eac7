// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "keyaccess/raw_memory.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "support/key_memory_support.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using testing::readOnce;

// One answer of the stand-in device: bytes delivered, or -1 with an errno.
struct DeviceAnswer {
  // Follows pread: a positive count may be less than was asked for, and 0 means the end of the
  // data.
  ssize_t result;
  int error = 0;
};

// A device that gives the scripted answers in turn, delivering 0xAB bytes,
// and then fails with EIO; counts the calls.
struct ScriptedDevice {
  std::deque<DeviceAnswer> answers;
  int calls = 0;

  // The returned function holds a pointer to this object, so the device must outlive the memory
  // that reads through it and must not be moved meanwhile.
  PositionedRead read() {
    return [this](int, void* buffer, std::size_t count, off_t) -> ssize_t {
      ++calls;
      // A read beyond the script is still counted and fails with EIO, so an unexpected extra call
      // shows in the call count even where the status would match.
      const DeviceAnswer answer = answers.empty() ? DeviceAnswer{-1, EIO} : answers.front();
      if (!answers.empty()) answers.pop_front();
      if (answer.result < 0) {
        errno = answer.error;
        return -1;
      }
      // The fill is bounded by the buffer, whatever the script says was delivered. Both bytes of a
      // word are 0xAB, so a complete word is 0xABAB, or 43947.
      std::memset(buffer, 0xAB, std::min(count, static_cast<std::size_t>(answer.result)));
      return answer.result;
    };
  }
};

TEST(RawMemoryTest, DeviceFailuresBecomeStatuses) {
  const struct {
    const char* name;
    std::deque<DeviceAnswer> answers;
    const char* read;  // status:value, as readOnce gives it
    // Tells retried answers from final ones: EINTR is followed by another call, while EAGAIN and
    // the other errors end the read at the first one. A single byte leads to a second call for the
    // rest.
    int calls;
  } cases[] = {
      {"whole word", {{2}}, "0:43947", 1},
      {"word in two parts", {{1}, {1}}, "0:43947", 2},
      {"interrupted, then read", {{-1, EINTR}, {-1, EINTR}, {2}}, "0:43947", 3},
      {"end of memory", {{0}}, "4:4242", 1},
      {"end of memory inside the word", {{1}, {0}}, "4:4242", 2},
      {"I/O error", {{-1, EIO}}, "5:4242", 1},
      {"I/O error after the first byte", {{1}, {-1, EIO}}, "5:4242", 2},
      {"time-out", {{-1, ETIMEDOUT}}, "6:4242", 1},
      {"access denied", {{-1, EACCES}}, "2:4242", 1},
      {"not permitted (a security module)", {{-1, EPERM}}, "2:4242", 1},
      {"device removed", {{-1, ENODEV}}, "1:4242", 1},
      {"device address gone", {{-1, ENXIO}}, "1:4242", 1},
      {"would block", {{-1, EAGAIN}}, "5:4242", 1},
  };
  for (const auto& c : cases) {
    ScriptedDevice device{c.answers};
    // The scripted read ignores the descriptor and the offset, so any open file serves here and
    // the cell number below has no effect on the answer.
    RawMemory memory(FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC)), device.read());
    EXPECT_EQ(readOnce(memory, 7), c.read) << c.name;
    EXPECT_EQ(device.calls, c.calls) << c.name;
  }
}

TEST(RawMemoryTest, WordThatTheFileCutsShortIsOutOfRange) {
  testing::TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    std::uint16_t cell;
    const char* read;
  } cases[] = {
      {"empty", "", 0, "4:4242"},
      {"one byte, shorter than a cell", "\x01", 0, "4:4242"},
      {"odd length: the whole word before the last byte", "\x01\x02\x03", 0, "0:513"},
      {"odd length: the word cut by the end", "\x01\x02\x03", 1, "4:4242"},
      {"two bytes: nothing after the first cell", "\x01\x02", 1, "4:4242"},
  };
  for (const auto& c : cases) {
    testing::writeFile(dir / "eeprom", c.bytes);
    RawMemory memory(FileDescriptor(::open((dir / "eeprom").c_str(), O_RDONLY | O_CLOEXEC)));
    EXPECT_EQ(readOnce(memory, c.cell), c.read) << c.name;
  }
}

}  // namespace
}  // namespace keyinfo
