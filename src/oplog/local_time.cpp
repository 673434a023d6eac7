// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/local_time.h"

#include <cstdlib>
#include <ctime>
#include <string_view>

#include <sys/stat.h>

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace keyinfo {
namespace {

// Whether loading the zone from `file` cannot wait: it is a regular file, or
// nothing is there to open (the C library then reads TZ as a rule, "EST5EDT").
bool loadsWithoutWaiting(const std::string& file) {
  struct stat status = {};
  return file.empty() || ::stat(file.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

}  // namespace

std::string zoneFile(const char* tz, const char* tzdir) {
  if (tz == nullptr) return "/etc/localtime";
  std::string_view name = *tz == '\0' ? "Universal" : tz;  // as glibc reads an empty TZ
  if (name.front() == ':') name.remove_prefix(1);
  if (name.empty() || name.front() == '/') return std::string(name);
  const std::string folder = tzdir != nullptr && *tzdir != '\0' ? tzdir : "/usr/share/zoneinfo";
  return folder + "/" + std::string(name);
}

boost::posix_time::ptime systemLocalTime() {
  // Nothing in keyinfo changes its environment, so reading it cannot race.
  const char* tz = std::getenv("TZ");        // NOLINT(concurrency-mt-unsafe)
  const char* tzdir = std::getenv("TZDIR");  // NOLINT(concurrency-mt-unsafe)
  // Without gmtime: its first call in a process loads the zone as well.
  if (!loadsWithoutWaiting(zoneFile(tz, tzdir))) return boost::posix_time::from_time_t(std::time(nullptr));
  return boost::posix_time::second_clock::local_time();
}

}  // namespace keyinfo
