// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/local_time.h"

#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <boost/date_time/c_time.hpp>
#include <boost/date_time/posix_time/conversion.hpp>

namespace keyinfo {
namespace {

// The C library's conversion, which loads the zone on its first call.
boost::posix_time::ptime toLocalTime(std::time_t moment) {
  std::tm local = {};
  return boost::posix_time::ptime_from_tm(*boost::date_time::c_time::localtime(&moment, &local));
}

}  // namespace

boost::posix_time::ptime utcTime(std::time_t moment) {
  // In whole days and the seconds of the last, each small enough for a
  // 32-bit long: Boost's own from_time_t hands the seconds over as a long,
  // and on armhf and i386 a moment past 2038 comes out in 1901.
  using boost::gregorian::date;
  constexpr std::time_t kSecondsADay = 86400;
  const date epoch(1970, 1, 1);
  std::time_t days = moment / kSecondsADay;
  std::time_t seconds = moment % kSecondsADay;
  if (seconds < 0) {
    seconds += kSecondsADay;
    --days;
  }
  if (days < (date(1400, 1, 1) - epoch).days() || days > (date(9999, 12, 31) - epoch).days()) {
    throw std::out_of_range("a moment outside the calendar");
  }
  return {epoch + boost::gregorian::days(static_cast<long>(days)),
          boost::posix_time::seconds(static_cast<long>(seconds))};
}

boost::posix_time::ptime localTimeWithin(std::chrono::milliseconds bound, std::time_t moment,
                                         const ZoneConversion& convert) {
  // Shared with the thread, which may outlive this call.
  const auto result = std::make_shared<std::promise<boost::posix_time::ptime>>();
  std::future<boost::posix_time::ptime> converted = result->get_future();
  try {
    std::thread([result, moment, convert] {
      try {
        result->set_value(convert(moment));
      } catch (...) {
        result->set_exception(std::current_exception());
      }
    }).detach();
  } catch (const std::exception&) {  // no thread (a limit on threads or on memory): as a stalled zone
    return utcTime(moment);
  }
  if (converted.wait_for(bound) != std::future_status::ready) return utcTime(moment);
  return converted.get();
}

boost::posix_time::ptime systemLocalTime() { return localTimeWithin(kZoneLoadBound, std::time(nullptr), toLocalTime); }

}  // namespace keyinfo
