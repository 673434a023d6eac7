// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "key_status.h"
#include "operation_recorder.h"
#include "oplog/entry_outcome.h"
#include "oplog/operation_log.h"
#include "systemlog/system_log.h"

namespace keyinfo {

// A failed key operation, as the reader records it.
struct FailedOperation {
  std::wstring_view operation;  // "DONGLE QUERY VERSION"
  KeyStatus status;
  std::wstring_view detail;  // may be empty
};

// The journal's MESSAGE_ID of a failure with `status`, from kStatusNames
// (key_status.h): one for each status the log names, and one for every
// other status.
const char* messageIdOf(KeyStatus status);

// The system-log message for `failure`, whose entry in the log at `logPath`
// (an absolute path) came out as `outcome`; `keyPath` is the key's path as
// KEYINFO_KEY names it, nothing where it is not set. The text is one line,
// the log's path in it escaped as on standard error:
// "DONGLE QUERY EXPIRATION DATE failed: INVALID_DATE_ON_DONGLE (op #12 in
// /home/tech/kvt_log)", or "(no entry in /kvt_log: EACCES)". The fields hold
// the operation, the status's name and code, the detail, the key's path,
// and the log's path and the entry's number or why there is no entry, each
// as it is.
SystemLogMessage failureMessage(const FailedOperation& failure, const EntryOutcome& outcome, const std::string& logPath,
                                const std::optional<std::string>& keyPath);

// Records each failed key operation twice: as an entry of the operation log,
// and as one message to the system's log (systemlog/system_log.h), which
// says where the entry went, or why it went nowhere.
class FailureRecorder final : public OperationRecorder {
 public:
  // Sends through the system's own calls (built at the first failure), or
  // through `calls`.
  FailureRecorder(const OperationLog& log, std::optional<std::string> keyPath);
  FailureRecorder(const OperationLog& log, std::optional<std::string> keyPath, SystemLogCalls calls);

  void appendEntry(std::wstring_view operation, KeyStatus status, std::wstring_view detail) const noexcept override;

 private:
  const SystemLogCalls& calls() const { return calls_ ? *calls_ : systemLogsOwnCalls(); }

  const OperationLog& log_;
  std::optional<std::string> keyPath_;
  std::optional<SystemLogCalls> calls_;  // nothing: the system's own
};

}  // namespace keyinfo
