// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "report/formatters.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace keyinfo {
namespace {

// Checks, table by table, the text given for key ids, dates and versions, where a value that
// cannot be shown, such as key id 0, gives an empty string rather than an error.
TEST(FormattersTest, KeyIdIsFourUppercaseHexDigits) {
  const struct {
    std::uint16_t keyId;
    const char* text;
  } cases[] = {{0x1A2B, "1A2B"}, {0xFF, "00FF"}, {1, "0001"}, {0xFFFF, "FFFF"}, {0x0C2F, "0C2F"}, {0, ""}};
  for (const auto& c : cases) EXPECT_EQ(formatKeyId(c.keyId), c.text) << c.keyId;
}

// A year of 0, a month outside 1 to 12 or a day outside 1 to 31 empties the whole text; no part is
// printed alone.
TEST(FormattersTest, DateIsMonthNameDayAndYear) {
  const struct {
    CalendarDate date;
    const char* text;
  } cases[] = {
      {{2015, 7, 4}, "July 4, 2015"},
      {{2016, 3, 31}, "March 31, 2016"},
      {{2016, 1, 1}, "January 1, 2016"},
      {{10000, 12, 31}, "December 31, 10000"},
      {{2015, 2, 31}, "February 31, 2015"},  // checked only for range: no calendar here
      {{0, 0, 0}, ""},
      {{0, 7, 4}, ""},
      {{2015, 0, 4}, ""},
      {{2015, 13, 4}, ""},
      {{2015, 7, 0}, ""},
      {{2015, 7, 32}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDate(c.date), c.text) << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}

// A zero in either part counts as no version, so 3.0 prints nothing, just as 0.4 does.
TEST(FormattersTest, VersionNeedsBothParts) {
  const struct {
    VersionNumber version;
    const char* text;
  } cases[] = {{{2, 2}, "2.2"}, {{3, 12}, "3.12"}, {{65535, 1}, "65535.1"}, {{3, 0}, ""}, {{0, 4}, ""}, {{0, 0}, ""}};
  for (const auto& c : cases) EXPECT_EQ(formatVersion(c.version), c.text) << c.version.major << "." << c.version.minor;
}

}  // namespace
}  // namespace keyinfo
