// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace keyinfo {

// Where each value lives in key memory. A two-word value (a date, the code)
// starts at the cell named here and continues in the cell after it.
struct CellMap {
  static constexpr std::uint16_t keyId = 0;
  static constexpr std::uint16_t keyVersionMajor = 14;
  static constexpr std::uint16_t keyVersionMinor = 15;
  static constexpr std::uint16_t endDate = 32;
  static constexpr std::uint16_t diagnosticCode = 40;
  static constexpr std::uint16_t diagnosticDate = 52;
};

}  // namespace keyinfo
