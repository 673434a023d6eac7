// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/operation_entry.h"

#include <sstream>

#include <boost/format.hpp>

namespace keyinfo {

// Builds the wide text of one log entry: formatEntry lays out its lines and asks statusName for
// the status text, which searches kStatusNames in order and falls back to a fixed phrase, so an
// unlisted status still gives a complete entry.
const wchar_t* statusName(KeyStatus status) {
  for (const StatusName& known : kStatusNames) {
    if (known.status == status) return known.name;
  }
  return L"Unrecognized error code";
}

std::wstring formatEntry(const OperationEntry& entry) {
  const boost::gregorian::date day = entry.localTime.date();
  const boost::posix_time::time_duration clock = entry.localTime.time_of_day();
  std::wostringstream text;
  text << std::wstring(53, L'-') << L'\n';
  text << boost::wformat(L"op #%1%:") % entry.number << L'\n';
  text << L"operation: " << entry.operation << L'\n';
  // Month comes before day, zero-padded: 7 March 2026 at 09:05:03 gives "time: 03/07/2026
  // 09:05:03".
  text << boost::wformat(L"time: %1$02d/%2$02d/%3$04d %4$02d:%5$02d:%6$02d") % day.month().as_number() %
              day.day().as_number() % day.year() % clock.hours() % clock.minutes() % clock.seconds()
       << L'\n';
  text << L"status/error code: 000-005\n";
  text << L"status/error info: " << statusName(entry.status) << L'\n';
  if (!entry.detail.empty()) text << entry.detail << L'\n';
  return text.str();
}

}  // namespace keyinfo
