// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "reader/stored_date.h"

#include <boost/date_time/gregorian_calendar.hpp>
#include <boost/date_time/year_month_day.hpp>

namespace keyinfo {
namespace {

// Boost's Gregorian calendar rules over plain numbers: boost::gregorian::date
// stops at 9999, while stored dates run to the year 10000.
using PlainYearMonthDay = boost::date_time::year_month_day_base<unsigned, unsigned short, unsigned short>;
using GregorianCalendar = boost::date_time::gregorian_calendar_base<PlainYearMonthDay, unsigned long>;

constexpr unsigned kFirstYear = 1400;
constexpr unsigned kLastYear = 10000;

}  // namespace

CalendarDate decodeStoredDate(std::uint16_t monthAndDay, std::uint16_t year) {
  const auto day = static_cast<std::uint16_t>(monthAndDay % 100);
  const auto month = static_cast<std::uint16_t>(monthAndDay / 100);
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 ||
      day > GregorianCalendar::end_of_month_day(year, month)) {
    throw InvalidStoredDate();
  }
  return CalendarDate{year, month, day};
}

}  // namespace keyinfo
