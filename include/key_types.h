// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace keyinfo {

// A Gregorian calendar date; all three zero means "not read".
struct CalendarDate {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
};

// A two-part version number; zero in either part means "not read".
struct VersionNumber {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
};

}  // namespace keyinfo
