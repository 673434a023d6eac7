// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>

namespace keyinfo {

// The local time at one-second resolution; throws when it cannot be determined.
using LocalClock = std::function<boost::posix_time::ptime()>;

// The system's local time. Where the time zone would be loaded from
// something other than a regular file (TZ naming a FIFO, a terminal or a
// pipe, whose read may wait for ever), it is not loaded: the time is UTC, as
// the C library gives it for a zone that cannot be read.
boost::posix_time::ptime systemLocalTime();

// The file the C library loads the time zone from, for the values of TZ and
// TZDIR (null when unset): /etc/localtime when TZ is unset; TZ itself,
// without a leading ':', when it is a path; else TZ under TZDIR or
// /usr/share/zoneinfo. Empty when no file is loaded (TZ=":").
std::string zoneFile(const char* tz, const char* tzdir);

}  // namespace keyinfo
