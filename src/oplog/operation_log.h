// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include <sys/types.h>

#include <boost/filesystem/path.hpp>

#include "full_io.h"
#include "key_status.h"
#include "operation_recorder.h"
#include "oplog/local_time.h"
#include "oplog/log_file.h"
#include "oplog/log_room.h"
#include "oplog/operation_entry.h"
#include "oplog/retry.h"
#include "platform_types.h"

namespace keyinfo {

// fdatasync(2) or fsync(2), or a stand-in as slow as a test needs: 0, or -1
// with errno set.
using FlushCall = std::function<int(int fd)>;

// Everything through which an append reaches beyond the log's own code:
// the real ones by default, any of them replaced in tests.
struct LogSeams {
  LocalClock localTime = systemLocalTime;
  Patience patience;  // for a lease holder and for another process's lock
  LockAttempt lock = attemptExclusiveLock;
  ReserveCall reserve = reserveSpace;
  WriteCall write = ::write;
  FlushCall flush = ::fdatasync;    // the entry
  FlushCall flushFolder = ::fsync;  // the log's name, with the first entry
};

// A numbered, append-only text file of failed key operations whose numbering
// continues across runs. Keeps no state: every append finds the last number
// in the file, and opens and closes the file itself.
class OperationLog final : public OperationRecorder {
 public:
  explicit OperationLog(boost::filesystem::path path, LocalClock localTime = systemLocalTime);
  OperationLog(boost::filesystem::path path, LogSeams seams);

  // Appends one entry numbered one above the last entry in the file, after
  // an LF when the file's last line lacks one, and makes it durable (on the
  // disk) before it returns; the log is opened as openLockedLog opens it.
  // The locks cover finding the number, writing, and with the first entry
  // of a log the flush of its name; the entry's own flush comes after.
  // Reports no failure: an entry that cannot be written whole is not written
  // at all, and nothing else in the file changes. Appends from threads of
  // one process run one at a time, and so do appends from separate
  // processes, unless one holds the file lock as openLockedLog gives up on.
  void appendEntry(std::wstring_view operation, KeyStatus status, std::wstring_view detail) const noexcept override;

 private:
  // Writes the entry under both locks and lets them go; the log, open, when
  // the entry was written, with its length before the entry.
  LockedLog writeUnderLock(OperationEntry entry) const;

  boost::filesystem::path path_;
  LogSeams seams_;
};

}  // namespace keyinfo
