// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/local_time.h"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/time_parsers.hpp>

#include "support/child_process.h"
#include "support/log_support.h"

namespace keyinfo {
namespace {

using boost::posix_time::time_from_string;

constexpr std::time_t kMoment = 1435999533;  // 4 July 2015, 08:45:33 UTC

// Moments either side of the 32-bit limits, as `date -u -d @MOMENT` gives
// them, on every architecture the suite runs on: where `long` is 32 bits
// (armhf, i386), a conversion that narrows gives 1901 past 2038.
TEST(LocalTimeTest, UtcIsRightPast2038AndBefore1970) {
  const struct {
    std::time_t moment;
    const char* utc;
  } cases[] = {
      {0, "1970-01-01 00:00:00"},
      {kMoment, "2015-07-04 08:45:33"},
      {2147483647, "2038-01-19 03:14:07"},
      {2147483648, "2038-01-19 03:14:08"},
      {4294967296, "2106-02-07 06:28:16"},
      {8589934592, "2242-03-16 12:56:32"},
      {253402300799, "9999-12-31 23:59:59"},
      {-1, "1969-12-31 23:59:59"},
      {-2147483649, "1901-12-13 20:45:51"},
      {-17987443200, "1400-01-01 00:00:00"},  // the calendar's first second
  };
  for (const auto& c : cases) EXPECT_EQ(utcTime(c.moment), time_from_string(c.utc)) << c.moment;
}

TEST(LocalTimeTest, UtcOutsideTheCalendarFails) {
  for (const std::time_t moment : {std::time_t{253402300800}, std::time_t{-17987443201}, std::time_t{1} << 62}) {
    EXPECT_THROW(utcTime(moment), std::out_of_range) << moment;
  }
}

TEST(LocalTimeTest, ConversionThatEndsWithinTheBoundGivesItsTime) {
  const std::chrono::minutes farBeyondAnyConversion(1);
  EXPECT_EQ(localTimeWithin(farBeyondAnyConversion, kMoment, [](std::time_t) { return testing::fixedLocalTime(); }),
            testing::fixedLocalTime());
  EXPECT_EQ(localTimeWithin(farBeyondAnyConversion, kMoment, [](std::time_t moment) { return utcTime(moment + 1); }),
            utcTime(kMoment + 1));
}

// A zone file read from a slow card, a tenth of a second, still gives the
// local time: the bound leaves it five times that.
TEST(LocalTimeTest, ZoneThatLoadsInATenthOfASecondGivesLocalTime) {
  const auto slowZone = [](std::time_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return testing::fixedLocalTime();
  };
  EXPECT_EQ(localTimeWithin(kZoneLoadBound, kMoment, slowZone), testing::fixedLocalTime());
}

// A zone whose load never ends: the moment as UTC at the bound, past 2038
// too, and the converting thread left behind until it is let go.
TEST(LocalTimeTest, ConversionThatDoesNotEndGivesUtcAtTheBound) {
  const auto letGo = std::make_shared<std::promise<void>>();
  const std::shared_future<void> released = letGo->get_future().share();
  const auto never = [released](std::time_t) {
    released.wait();
    return testing::fixedLocalTime();
  };
  EXPECT_EQ(localTimeWithin(std::chrono::milliseconds(10), kMoment, never), time_from_string("2015-07-04 08:45:33"));
  EXPECT_EQ(localTimeWithin(std::chrono::milliseconds(10), 4294967296, never), time_from_string("2106-02-07 06:28:16"));
  letGo->set_value();
}

// Where no thread can start (a user's process limit spent), the time is
// UTC at once, as if the zone had stalled. In a child, as a user whose
// limit on processes and threads is 0 (root ignores the limit).
TEST(LocalTimeTest, NoThreadToConvertOnGivesUtc) {
  if (::geteuid() != 0) GTEST_SKIP() << "a user with no threads left is made by root";
  const int status = testing::exitStatusOfChild([] {
    const struct rlimit none = {0, 0};
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &none) != 0) return 2;
    bool converted = false;
    const boost::posix_time::ptime time = localTimeWithin(std::chrono::minutes(1), kMoment, [&converted](std::time_t) {
      converted = true;
      return testing::fixedLocalTime();
    });
    return !converted && time == time_from_string("2015-07-04 08:45:33") ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "1: not UTC, or a thread started all the same; 2: the user could not be set";
}

TEST(LocalTimeTest, ConversionThatFailsFailsTheClock) {
  EXPECT_THROW(localTimeWithin(std::chrono::minutes(1), kMoment,
                               [](std::time_t) -> boost::posix_time::ptime { throw std::runtime_error("no zone"); }),
               std::runtime_error);
}

}  // namespace
}  // namespace keyinfo
