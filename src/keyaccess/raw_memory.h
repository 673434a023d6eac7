// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "common/file_descriptor.h"
#include "common/positioned_read.h"
#include "key_memory.h"

namespace keyinfo {

// Key memory read straight from a file or device, such as an EEPROM the
// kernel exposes under /sys/bus/nvmem: word N is the two bytes at offset 2N,
// low byte first. Every readWord reads the device afresh.
class RawMemory final : public KeyMemory {
 public:
  // Reads through an open, readable descriptor, which it owns from then on.
  explicit RawMemory(FileDescriptor fd, PositionedRead read = ::pread);

  // CELL_OUT_OF_RANGE when the memory ends before the word's second byte,
  // DONGLE_NOT_FOUND when the device has gone away, DONGLE_TIMEOUT when it
  // did not answer in time, DONGLE_READ_ERROR when it failed otherwise.
  KeyStatus readWord(std::uint16_t cell, std::uint16_t& value) override;

 private:
  FileDescriptor fd_;
  PositionedRead read_;
};

}  // namespace keyinfo
