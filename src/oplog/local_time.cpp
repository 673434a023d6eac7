// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/local_time.h"

#include <exception>
#include <future>
#include <memory>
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
    return boost::posix_time::from_time_t(moment);
  }
  if (converted.wait_for(bound) != std::future_status::ready) return boost::posix_time::from_time_t(moment);
  return converted.get();
}

boost::posix_time::ptime systemLocalTime() { return localTimeWithin(kZoneLoadBound, std::time(nullptr), toLocalTime); }

}  // namespace keyinfo
