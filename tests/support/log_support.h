// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "common/ascii_text.h"
#include "key_status.h"
#include "oplog/entry_outcome.h"
#include "oplog/operation_entry.h"

namespace keyinfo {

// Why an entry was not written, in a test's message: in words.
inline void PrintTo(const WhyNotWritten& why, std::ostream* out) { *out << describe(why); }

}  // namespace keyinfo

namespace keyinfo::testing {

// 4 July 2015, 09:05:33: the clock every log test reads.
inline boost::posix_time::ptime fixedLocalTime() {
  using namespace boost::posix_time;
  return ptime(boost::gregorian::date(2015, 7, 4), hours(9) + minutes(5) + seconds(33));
}

// The operation and detail of the entry the log's own tests append: a
// stored end date that is not a calendar date.
inline const std::wstring kOperation = L"DONGLE QUERY EXPIRATION DATE";
inline const std::wstring kDetail = L"Retrieving expiration date from dongle failed.";

// The tests' one spelling of an entry: its lines as the log lays them down,
// spelled out here without the log's own formatter. `numberLine` is "op #N:"
// (or a line a hand changed), `time` the value of the time line.
inline std::string entryLines(const std::string& numberLine, const std::string& operation,
                              const std::string& statusName, const std::string& detail, const std::string& time) {
  return std::string(53, '-') + "\n" + numberLine + "\noperation: " + operation + "\ntime: " + time +
         "\nstatus/error code: 000-005\nstatus/error info: " + statusName + "\n" +
         (detail.empty() ? "" : detail + "\n");
}

// An entry stamped with fixedLocalTime(); the status is named by
// statusName, whose table its own test pins.
inline std::string entryText(std::uint32_t number, const std::wstring& operation, KeyStatus status,
                             const std::wstring& detail) {
  return entryLines("op #" + std::to_string(number) + ":", toAscii(operation), toAscii(statusName(status)),
                    toAscii(detail), "07/04/2015 09:05:33");
}

// An entry as an earlier run wrote it, with the given number line.
inline std::string earlierEntry(const std::string& numberLine = "op #41:") {
  return entryLines(numberLine, "DONGLE GET KEY", "DONGLE_READ_ERROR", "", "01/02/2015 10:00:00");
}

}  // namespace keyinfo::testing
