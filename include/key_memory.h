// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "key_status.h"

namespace keyinfo {

// The data memory of the attached key: an array of 16-bit words by cell number.
class KeyMemory {
 public:
  virtual ~KeyMemory() = default;

  // Reads the word in `cell` into `value` and returns SUCCESS, or returns a
  // failure code below 1000 and leaves `value` unchanged.
  virtual KeyStatus readWord(std::uint16_t cell, std::uint16_t& value) = 0;
};

}  // namespace keyinfo
