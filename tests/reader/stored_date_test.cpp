// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "reader/stored_date.h"

#include <gtest/gtest.h>

namespace keyinfo {
namespace {

// The first word is month * 100 + day: 704 gives month 7 and day 4. The rows include 29 February
// in 2016 and in 2000, which is divisible by 400, and the outermost years accepted, 1400 and
// 10000.
TEST(StoredDateTest, CalendarDatesDecode) {
  const struct {
    std::uint16_t monthAndDay, year;
    CalendarDate expected;
  } cases[] = {
      {704, 2015, {2015, 7, 4}}, {1231, 2015, {2015, 12, 31}},   {229, 2016, {2016, 2, 29}}, {229, 2000, {2000, 2, 29}},
      {101, 1400, {1400, 1, 1}}, {1231, 10000, {10000, 12, 31}}, {430, 2015, {2015, 4, 30}}, {228, 1900, {1900, 2, 28}},
  };
  for (const auto& c : cases) {
    const CalendarDate date = decodeStoredDate(c.monthAndDay, c.year);
    EXPECT_EQ(date.year, c.expected.year) << c.monthAndDay << "/" << c.year;
    EXPECT_EQ(date.month, c.expected.month) << c.monthAndDay << "/" << c.year;
    EXPECT_EQ(date.day, c.expected.day) << c.monthAndDay << "/" << c.year;
  }
}

// 1900 and 2100 are divisible by 100 but not by 400, so they have no 29 February. 100 is day 0 of
// January, 1301 is in month 13, and 1399 and 10001 lie just outside the accepted years.
TEST(StoredDateTest, ImpossibleDatesAreRefused) {
  const struct {
    std::uint16_t monthAndDay, year;
  } cases[] = {
      {229, 2015}, {229, 1900},  {229, 2100}, {0, 2015},     {100, 2015}, {1300, 2015},   {1301, 2015},
      {431, 2015}, {1132, 2015}, {101, 1399}, {1231, 10001}, {101, 0},    {65535, 65535},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(decodeStoredDate(c.monthAndDay, c.year), InvalidStoredDate) << c.monthAndDay << "/" << c.year;
  }
}

}  // namespace
}  // namespace keyinfo
