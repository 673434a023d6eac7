// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "report/formatters.h"

#include <cstddef>

#include "common/hex_digits.h"

namespace keyinfo {
namespace {

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

}  // namespace

std::string formatKeyId(std::uint16_t keyId) {
  if (keyId == 0) return {};
  return hexDigits(keyId, 4);
}

std::string formatDate(const CalendarDate& date) {
  if (date.year == 0 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return {};
  return std::string(kMonthNames[date.month - 1]) + " " + std::to_string(date.day) + ", " + std::to_string(date.year);
}

std::string formatVersion(const VersionNumber& version) {
  if (version.major == 0 || version.minor == 0) return {};
  return std::to_string(version.major) + "." + std::to_string(version.minor);
}

}  // namespace keyinfo
