// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>

#include "key_status.h"
#include "platform_types.h"
#include "oplog/file_lock.h"

namespace keyinfo {

// The local time at one-second resolution; throws when it cannot be determined.
using LocalClock = std::function<boost::posix_time::ptime()>;
boost::posix_time::ptime systemLocalTime();

// How long an append waits for another holder of the log's file lock before
// it appends without it. keyinfo's own appends hold it for well under a
// millisecond.
constexpr std::chrono::milliseconds kLockWaitBound{1000};

// A numbered, append-only text file of failed key operations whose numbering
// continues across runs. Keeps no state: every append finds the last number
// in the file, and opens and closes the file itself.
class OperationLog {
 public:
  explicit OperationLog(boost::filesystem::path path, LocalClock clock = systemLocalTime,
                        FileLock fileLock = lockWaitingAtMost(kLockWaitBound));

  // Appends one entry numbered one above the last entry in the file, after
  // an LF when the file's last line lacks one. Reports no failure: an entry
  // that cannot be written is lost, and a write that fails part way is cut
  // back, so the file keeps only whole entries. Appends from threads of one
  // process run one at a time, and so do appends from separate processes,
  // unless one holds the file lock past the bound.
  void appendEntry(const std::wstring& operation, KeyStatus status, const std::wstring& detail) const;

 private:
  void appendUnderLock(const std::wstring& operation, KeyStatus status, const std::wstring& detail) const;

  boost::filesystem::path path_;
  LocalClock clock_;
  FileLock fileLock_;
};

// appendEntry for callers that must not throw: an entry that cannot even be
// begun (memory ran out for its texts or the process lock) is lost like any other.
void appendEntryNoThrow(const OperationLog& log, const wchar_t* operation, KeyStatus status,
                        const wchar_t* detail) noexcept;

}  // namespace keyinfo
