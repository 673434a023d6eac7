// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "key_status.h"
#include "oplog/operation_entry.h"

namespace keyinfo::testing {

// 4 July 2015, 09:05:33: the clock every log test reads.
inline boost::posix_time::ptime fixedLocalTime() {
  using namespace boost::posix_time;
  return ptime(boost::gregorian::date(2015, 7, 4), hours(9) + minutes(5) + seconds(33));
}

// The text of an entry stamped with fixedLocalTime(), spelled out line by
// line as the log lays it down, without the log's own formatter; the status
// is named by statusName, whose table its own test pins.
inline std::string entryText(std::uint32_t number, const std::wstring& operation, KeyStatus status,
                             const std::wstring& detail) {
  const auto narrow = [](const std::wstring& wide) { return std::string(wide.begin(), wide.end()); };
  return std::string(53, '-') + "\nop #" + std::to_string(number) + ":\noperation: " + narrow(operation) +
         "\ntime: 07/04/2015 09:05:33\nstatus/error code: 000-005\nstatus/error info: " + narrow(statusName(status)) +
         "\n" + (detail.empty() ? "" : narrow(detail) + "\n");
}

}  // namespace keyinfo::testing
