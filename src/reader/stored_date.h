// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <stdexcept>

#include "key_types.h"

namespace keyinfo {

// Thrown for two stored words that do not form a calendar date.
class InvalidStoredDate : public std::out_of_range {
 public:
  InvalidStoredDate() : std::out_of_range("stored date is not a calendar date") {}
};

// Decodes a stored date: the first word holds month * 100 + day, the second
// the year. Throws InvalidStoredDate unless the day exists in that month of
// that Gregorian year and the year is 1400 to 10000.
CalendarDate decodeStoredDate(std::uint16_t monthAndDay, std::uint16_t year);

}  // namespace keyinfo
