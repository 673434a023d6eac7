// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "keyaccess/raw_memory.h"

#include <cerrno>
#include <cstddef>
#include <utility>

#include <unistd.h>

#include "keyaccess/key_errors.h"

namespace keyinfo {

RawMemory::RawMemory(FileDescriptor fd, PositionedRead read) : fd_(std::move(fd)), read_(std::move(read)) {}

KeyStatus RawMemory::readWord(std::uint16_t cell, std::uint16_t& value) {
  unsigned char bytes[2];
  const off_t offset = static_cast<off_t>(cell) * 2;
  std::size_t received = 0;
  while (received < sizeof bytes) {
    const ssize_t count =
        read_(fd_.get(), bytes + received, sizeof bytes - received, offset + static_cast<off_t>(received));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return statusOfError(errno);
    if (count == 0) return CELL_OUT_OF_RANGE;
    received += static_cast<std::size_t>(count);
  }
  value = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  return SUCCESS;
}

}  // namespace keyinfo
