// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/operation_entry.h"

#include <sstream>

#include <boost/format.hpp>

namespace keyinfo {

const wchar_t* statusName(KeyStatus status) {
  switch (status) {
    case SUCCESS: return L"SUCCESS";
    case DONGLE_NOT_FOUND: return L"DONGLE_NOT_FOUND";
    case DONGLE_ACCESS_DENIED: return L"DONGLE_ACCESS_DENIED";
    case DONGLE_IMAGE_INVALID: return L"DONGLE_IMAGE_INVALID";
    case CELL_OUT_OF_RANGE: return L"CELL_OUT_OF_RANGE";
    case DONGLE_READ_ERROR: return L"DONGLE_READ_ERROR";
    case DONGLE_TIMEOUT: return L"DONGLE_TIMEOUT";
    case DONGLE_WRONG_FILE_TYPE: return L"DONGLE_WRONG_FILE_TYPE";
    case INVALID_DATE_ON_DONGLE: return L"INVALID_DATE_ON_DONGLE";
    case UNKNOWN_EXCEPTION: return L"UNKNOWN_EXCEPTION";
    default: return L"Unrecognized error code";
  }
}

std::wstring formatEntry(const OperationEntry& entry) {
  const boost::gregorian::date day = entry.localTime.date();
  const boost::posix_time::time_duration clock = entry.localTime.time_of_day();
  std::wostringstream text;
  text << std::wstring(53, L'-') << L'\n';
  text << boost::wformat(L"op #%1%:") % entry.number << L'\n';
  text << L"operation: " << entry.operation << L'\n';
  text << boost::wformat(L"time: %1$02d/%2$02d/%3$04d %4$02d:%5$02d:%6$02d") % day.month().as_number() %
              day.day().as_number() % day.year() % clock.hours() % clock.minutes() % clock.seconds()
       << L'\n';
  text << L"status/error code: 000-005\n";
  text << L"status/error info: " << statusName(entry.status) << L'\n';
  if (!entry.detail.empty()) text << entry.detail << L'\n';
  return text.str();
}

}  // namespace keyinfo
