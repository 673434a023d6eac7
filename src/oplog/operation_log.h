// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

#include <boost/filesystem/path.hpp>

#include "key_status.h"
#include "operation_recorder.h"
#include "oplog/entry_outcome.h"
#include "oplog/log_calls.h"
#include "oplog/log_file.h"
#include "oplog/operation_entry.h"
#include "oplog/retry.h"

namespace keyinfo {

// A numbered, append-only text file of failed key operations whose numbering
// continues across runs. Keeps no state: every append finds the last number
// in the file, and opens and closes the file itself.
class OperationLog final : public OperationRecorder {
 public:
  // The log at `path`, reaching the system through its own calls (built at
  // the first append), or through `calls`, and waiting for other processes
  // as `patience` says.
  explicit OperationLog(boost::filesystem::path path, Patience patience = {});
  OperationLog(boost::filesystem::path path, LogCalls calls, Patience patience = {});

  // Appends one entry numbered one above the last entry in the file, after
  // an LF when the file's last line lacks one, and makes it durable (on the
  // disk) before it returns; the log is opened as openLogForEntry opens it.
  // The locks cover finding the number, writing, and with the first entry
  // of a log the flush of its name; the entry's own flush comes after.
  // Reports no failure: an entry that cannot be written whole is not written
  // at all, and nothing else in the file changes. Appends from threads of
  // one process run one at a time, and so do appends from separate
  // processes, unless one went on without the lock (log_lock.h).
  void appendEntry(std::wstring_view operation, KeyStatus status, std::wstring_view detail) const noexcept override;

  // appendEntry, telling what became of the entry: its number, or why it
  // was not written (EntryOutcome::whyNot; Refusal::NoLocalTime where the
  // moment could not be converted, TailUnreadable, OutOfMemory).
  EntryOutcome append(std::wstring_view operation, KeyStatus status, std::wstring_view detail) const noexcept;

  // The path the log was made with.
  const boost::filesystem::path& path() const noexcept { return path_; }

 private:
  // The log, open once the entry was written, with its length before it.
  struct Written {
    LogOpening log;
    EntryOutcome outcome;
  };

  // Writes the entry under both locks and lets them go.
  Written writeUnderLock(OperationEntry entry) const;

  const LogCalls& calls() const { return calls_ ? *calls_ : systemLogCalls(); }

  boost::filesystem::path path_;
  std::optional<LogCalls> calls_;  // nothing: the system's own
  Patience patience_;
};

}  // namespace keyinfo
