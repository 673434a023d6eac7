#pragma once

#include <functional>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>

#include "key_status.h"

namespace keyinfo {

// The local time at one-second resolution; throws when it cannot be determined.
using LocalClock = std::function<boost::posix_time::ptime()>;
boost::posix_time::ptime systemLocalTime();

// Whether appends take the advisory lock that keeps separate processes from
// numbering alike. Only a test that proves the lock matters turns it off.
enum class FileLocking { Exclusive, None };

// A numbered, append-only text file of failed key operations whose numbering
// continues across runs. Keeps no state: every append finds the last number
// in the file, and opens and closes the file itself.
class OperationLog {
 public:
  explicit OperationLog(boost::filesystem::path path, LocalClock clock = systemLocalTime,
                        FileLocking locking = FileLocking::Exclusive);

  // Appends one entry numbered one above the last entry in the file. Reports
  // no failure: an entry that cannot be written is lost, and a write that
  // fails part way is cut back, so the file keeps only whole entries. Appends
  // from threads of one process, and from separate processes, run one at a time.
  void appendEntry(const std::wstring& operation, KeyStatus status, const std::wstring& detail) const;

 private:
  void appendUnderLock(const std::wstring& operation, KeyStatus status, const std::wstring& detail) const;

  boost::filesystem::path path_;
  LocalClock clock_;
  FileLocking locking_;
};

}  // namespace keyinfo
