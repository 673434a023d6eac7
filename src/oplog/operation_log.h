// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include <sys/types.h>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "key_status.h"
#include "oplog/file_lock.h"
#include "oplog/operation_entry.h"
#include "oplog/waiting.h"
#include "platform_types.h"

namespace keyinfo {

// The local time at one-second resolution; throws when it cannot be determined.
using LocalClock = std::function<boost::posix_time::ptime()>;
boost::posix_time::ptime systemLocalTime();

// Boost.Filesystem's status of a path, collecting any error in `error`.
using PathStatus =
    std::function<boost::filesystem::file_status(const boost::filesystem::path&, boost::system::error_code& error)>;
boost::filesystem::file_status statusOfPath(const boost::filesystem::path& path, boost::system::error_code& error);

// write(2), or a stand-in that fails, falls short or waits as a test needs.
using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t count)>;

// Everything through which an append reaches beyond the log's own code:
// the real ones by default, any of them replaced in tests.
struct LogSeams {
  LocalClock localTime = systemLocalTime;
  Patience patience;  // for a lease holder and for another process's lock
  FileLock fileLock = lockExclusively;
  PathStatus pathStatus = statusOfPath;
  WriteCall write = ::write;
};

// A numbered, append-only text file of failed key operations whose numbering
// continues across runs. Keeps no state: every append finds the last number
// in the file, and opens and closes the file itself.
class OperationLog {
 public:
  explicit OperationLog(boost::filesystem::path path, LocalClock localTime = systemLocalTime);
  OperationLog(boost::filesystem::path path, LogSeams seams);

  // Appends one entry numbered one above the last entry in the file, after
  // an LF when the file's last line lacks one; creates the file when it is
  // missing, also when it went missing since its status was asked. Reports
  // no failure: an entry that cannot be written whole is not written at all,
  // and nothing else in the file changes. Appends from threads of one process
  // run one at a time, and so do appends from separate processes, unless one
  // holds the file lock past the bound.
  void appendEntry(std::wstring_view operation, KeyStatus status, std::wstring_view detail) const noexcept;

 private:
  void appendUnderLock(OperationEntry entry) const;

  boost::filesystem::path path_;
  LogSeams seams_;
};

}  // namespace keyinfo
