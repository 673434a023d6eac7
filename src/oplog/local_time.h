// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <ctime>
#include <functional>

#include <boost/date_time/posix_time/ptime.hpp>

#include "common/platform_types.h"
#include "oplog/log_calls.h"

namespace keyinfo {

// A moment converted to local time; throws when it cannot be.
using ZoneConversion = std::function<boost::posix_time::ptime(std::time_t moment)>;

// How long loading the time zone may take before the entry's time is UTC.
// A zone file is a few KiB, read in milliseconds even from an SD card; the
// rest leaves room for a busy machine and for emulation, and it stays short
// beside a reader's wait for the log's lock (kReaderLockWait, retry.h).
constexpr std::chrono::milliseconds kZoneLoadBound{500};

// `moment` as UTC, right for every moment of the calendar's years (1400 to
// 9999) whatever the width of `long`; throws std::out_of_range beyond them.
boost::posix_time::ptime utcTime(std::time_t moment);

// `moment` converted by `convert` on a thread of its own, waited for at most
// `bound`; past it, or where no thread can start, `moment` as UTC. Throws
// what `convert` throws. A thread still converting is left behind and ends
// with the process.
boost::posix_time::ptime localTimeWithin(std::chrono::milliseconds bound, std::time_t moment,
                                         const ZoneConversion& convert);

// The present moment (`calls.time`) at one-second resolution, in local time
// as `calls.localtime_r` converts it (the C library's loads the time zone:
// TZ, TZDIR, /etc/localtime), within kZoneLoadBound: the zone may be a FIFO,
// an idle pipe, a file whose read waits, a leased file or one on a stalled
// mount, and then the time is UTC. Throws when the conversion fails.
boost::posix_time::ptime localTimeNow(const LogCalls& calls);

}  // namespace keyinfo
