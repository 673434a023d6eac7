// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/local_time.h"

#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include <boost/date_time/posix_time/conversion.hpp>

namespace keyinfo {
namespace {

// The conversion of `localtime_r`, which loads the zone on its first call
// (the C library's does).
ZoneConversion toLocalTime(std::function<std::tm*(const std::time_t*, std::tm*)> localtime_r) {
  return [localtime_r = std::move(localtime_r)](std::time_t moment) {
    std::tm local = {};
    if (localtime_r(&moment, &local) == nullptr) throw std::runtime_error("could not convert to local time");
    return boost::posix_time::ptime_from_tm(local);
  };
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

boost::posix_time::ptime localTimeNow(const LogCalls& calls) {
  return localTimeWithin(kZoneLoadBound, calls.time(nullptr), toLocalTime(calls.localtime_r));
}

}  // namespace keyinfo
