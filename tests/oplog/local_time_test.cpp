// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/local_time.h"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/conversion.hpp>

#include "support/log_support.h"

namespace keyinfo {
namespace {

using boost::posix_time::from_time_t;

constexpr std::time_t kMoment = 1435999533;  // 4 July 2015, 08:45:33 UTC

TEST(LocalTimeTest, ConversionThatEndsWithinTheBoundGivesItsTime) {
  const std::chrono::minutes farBeyondAnyConversion(1);
  EXPECT_EQ(localTimeWithin(farBeyondAnyConversion, kMoment, [](std::time_t) { return testing::fixedLocalTime(); }),
            testing::fixedLocalTime());
  EXPECT_EQ(localTimeWithin(farBeyondAnyConversion, kMoment, [](std::time_t moment) { return from_time_t(moment); }),
            from_time_t(kMoment));
}

// A zone whose load never ends: the moment as UTC at the bound, and the
// converting thread left behind until it is let go.
TEST(LocalTimeTest, ConversionThatDoesNotEndGivesUtcAtTheBound) {
  const auto letGo = std::make_shared<std::promise<void>>();
  const std::shared_future<void> released = letGo->get_future().share();
  EXPECT_EQ(localTimeWithin(std::chrono::milliseconds(10), kMoment,
                            [released](std::time_t) {
                              released.wait();
                              return testing::fixedLocalTime();
                            }),
            from_time_t(kMoment));
  letGo->set_value();
}

TEST(LocalTimeTest, ConversionThatFailsFailsTheClock) {
  EXPECT_THROW(localTimeWithin(std::chrono::minutes(1), kMoment,
                               [](std::time_t) -> boost::posix_time::ptime { throw std::runtime_error("no zone"); }),
               std::runtime_error);
}

}  // namespace
}  // namespace keyinfo
