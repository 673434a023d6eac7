// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "key_memory.h"

namespace keyinfo::testing {

// Reads `cell` once and gives "status:value", the value as it stands after the
// read (4242 going in, so a failed read shows it untouched).
inline std::string readOnce(KeyMemory& memory, std::uint16_t cell) {
  std::uint16_t value = 4242;
  const KeyStatus status = memory.readWord(cell, value);
  return std::to_string(status) + ":" + std::to_string(value);
}

}  // namespace keyinfo::testing
