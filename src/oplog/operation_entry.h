// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>

#include "key_status.h"

namespace keyinfo {

// One failed key operation as the log records it.
struct OperationEntry {
  std::uint32_t number = 0;
  std::wstring operation;  // e.g. "DONGLE QUERY VERSION"
  KeyStatus status = SUCCESS;
  std::wstring detail;  // may be empty
  boost::posix_time::ptime localTime;
};

// The entry's text: six LF-ended lines, and a seventh with the detail when
// the detail is not empty.
std::wstring formatEntry(const OperationEntry& entry);

// The log's name for a status, from kStatusNames; "Unrecognized error code" for
// one it does not know.
const wchar_t* statusName(KeyStatus status);

}  // namespace keyinfo
