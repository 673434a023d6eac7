#pragma once

#include <cstdint>

#include "key_memory.h"

namespace keyinfo {

// Key memory read straight from a file or device, such as an EEPROM the
// kernel exposes under /sys/bus/nvmem: word N is the two bytes at offset 2N,
// low byte first. Every readWord reads the device afresh.
class RawMemory final : public KeyMemory {
 public:
  // Takes ownership of an open, readable descriptor.
  explicit RawMemory(int fd);
  ~RawMemory() override;
  RawMemory(const RawMemory&) = delete;
  RawMemory& operator=(const RawMemory&) = delete;

  // CELL_OUT_OF_RANGE when the memory ends before the word's second byte,
  // DONGLE_READ_ERROR when the device fails to deliver it.
  KeyStatus readWord(std::uint16_t cell, std::uint16_t& value) override;

 private:
  int fd_;
};

}  // namespace keyinfo
