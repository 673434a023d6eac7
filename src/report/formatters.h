// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "key_types.h"

namespace keyinfo {

// Each formatter gives empty text for a value that was not read.

// Four uppercase hex digits (0x00FF gives "00FF"); empty for 0.
std::string formatKeyId(std::uint16_t keyId);

// "July 4, 2015"; empty unless the year is non-zero, the month 1 to 12 and the day 1 to 31.
std::string formatDate(const CalendarDate& date);

// "3.12"; empty when either part is 0.
std::string formatVersion(const VersionNumber& version);

}  // namespace keyinfo
