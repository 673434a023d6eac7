// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "keyaccess/raw_memory.h"

#include <cerrno>
#include <cstddef>
#include <utility>

#include <unistd.h>

#include "common/full_io.h"
#include "keyaccess/key_errors.h"

namespace keyinfo {

// Turns a cell number into a two-byte positioned read, and a failed or short transfer into a key
// status.
RawMemory::RawMemory(FileDescriptor fd, PositionedRead read) : fd_(std::move(fd)), read_(std::move(read)) {}

KeyStatus RawMemory::readWord(std::uint16_t cell, std::uint16_t& value) {
  unsigned char bytes[2];
  const Transfer got = readFully(read_, fd_.get(), bytes, sizeof bytes, static_cast<off_t>(cell) * 2);
  if (got.error != 0) return statusOfError(got.error);
  if (got.bytes < sizeof bytes) return CELL_OUT_OF_RANGE;
  // Assigned only once both bytes are in, so a failure leaves `value` as it was; bytes 0x34, 0x12
  // give 0x1234.
  value = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  return SUCCESS;
}

}  // namespace keyinfo
