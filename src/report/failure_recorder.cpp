// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "report/failure_recorder.h"

#include <cerrno>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "common/ascii_text.h"
#include "oplog/operation_entry.h"
#include "report/formatters.h"
#include "report/terminal_text.h"

namespace keyinfo {
namespace {

namespace fs = boost::filesystem;

// The working folder, through `calls`; nothing where it is unknown (a
// folder removed, or one outside the root).
std::optional<fs::path> workingFolder(const SystemLogCalls& calls) {
  for (std::size_t size = 4096; size <= (std::size_t{1} << 20); size *= 2) {
    std::vector<char> buffer(size);
    if (calls.getcwd(buffer.data(), buffer.size()) != nullptr) {
      return buffer.front() == '/' ? std::optional<fs::path>(buffer.data()) : std::nullopt;
    }
    if (errno != ERANGE) break;
  }
  return std::nullopt;
}

// The log's path as the system's log shows it: from the root, as the
// working folder makes it; as it was given where that folder is unknown.
std::string absoluteLogPath(const SystemLogCalls& calls, const fs::path& path) {
  if (path.is_absolute()) return path.string();
  const std::optional<fs::path> folder = workingFolder(calls);
  return folder ? (*folder / path).lexically_normal().string() : path.string();
}

}  // namespace

const char* messageIdOf(KeyStatus status) {
  for (const StatusName& known : kStatusNames) {
    if (known.status == status && known.messageId != nullptr) return known.messageId;
  }
  return kUnrecognizedStatusId;
}

SystemLogMessage failureMessage(const FailedOperation& failure, const EntryOutcome& outcome, const std::string& logPath,
                                const std::optional<std::string>& keyPath) {
  const std::string operation = toAscii(failure.operation);
  const std::string status = toAscii(statusName(failure.status));
  const std::string whyNot = outcome.whyNot ? describe(*outcome.whyNot) : "";
  const std::string where = outcome.number
                                ? "op #" + std::to_string(*outcome.number) + " in " + escapeForTerminal(logPath)
                                : "no entry in " + escapeForTerminal(logPath) + ": " + whyNot;
  SystemLogMessage message{escapeForTerminal(operation) + " failed: " + status + " (" + where + ")",
                           {{"MESSAGE_ID", messageIdOf(failure.status)},
                            {"KEYINFO_OPERATION", operation},
                            {"KEYINFO_STATUS", status},
                            {"KEYINFO_STATUS_CODE", std::to_string(failure.status)}}};
  if (!failure.detail.empty()) message.fields.push_back({"KEYINFO_DETAIL", toAscii(failure.detail)});
  if (keyPath) message.fields.push_back({"KEYINFO_KEY", *keyPath});
  if (outcome.number) {
    message.fields.push_back({"KEYINFO_LOG", logPath});
    message.fields.push_back({"KEYINFO_ENTRY", std::to_string(*outcome.number)});
  } else {
    message.fields.push_back({"KEYINFO_LOG_ERROR", whyNot});
  }
  return message;
}

FailureRecorder::FailureRecorder(const OperationLog& log, std::optional<std::string> keyPath)
    : log_(log), keyPath_(std::move(keyPath)) {}

FailureRecorder::FailureRecorder(const OperationLog& log, std::optional<std::string> keyPath, SystemLogCalls calls)
    : log_(log), keyPath_(std::move(keyPath)), calls_(std::move(calls)) {}

void FailureRecorder::appendEntry(std::wstring_view operation, KeyStatus status,
                                  std::wstring_view detail) const noexcept {
  const EntryOutcome outcome = log_.append(operation, status, detail);
  try {
    const FailedOperation failure{operation, status, detail};
    static_cast<void>(
        sendToSystemLog(calls(), failureMessage(failure, outcome, absoluteLogPath(calls(), log_.path()), keyPath_)));
  } catch (...) {
    // Out of memory: the system's log misses the message; the entry is as it came out.
  }
}

}  // namespace keyinfo
