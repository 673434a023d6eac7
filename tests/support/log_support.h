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

// The text the log writes for an entry stamped with fixedLocalTime().
inline std::string entryText(std::uint32_t number, const std::wstring& operation, KeyStatus status,
                             const std::wstring& detail) {
  const std::wstring wide = formatEntry(OperationEntry{number, operation, status, detail, fixedLocalTime()});
  return std::string(wide.begin(), wide.end());  // the log's text is ASCII
}

}  // namespace keyinfo::testing
