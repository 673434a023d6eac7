// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "report/key_info_report.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "report/formatters.h"
#include "report/terminal_text.h"

namespace keyinfo {
namespace {

// One write for the text and its line end, so that runs sharing a terminal
// cannot interleave inside a message.
void tellUser(std::ostream& err, const std::string& message) { err << message + '\n' << std::flush; }

std::string line(const char* label, const std::string& value) { return label + value + '\n'; }

}  // namespace

std::optional<std::string> gatherKeyInfo(KeyRecordReader& reader, KeyInfo& info) {
  if (!reader.readKeyVersion(info.keyVersion)) return "Failed to query version.";
  if (!reader.readEndDate(info.endDate)) return "Failed to query end date.";
  if (!reader.readDiagnosticDate(info.diagnosticDate)) return "Failed to query diagnostic date.";
  if (!reader.readDiagnosticCode(info.diagnosticCode)) return "Failed to query diagnostic code.";
  if (!reader.readKeyId(info.keyId)) return "Failed to query dongle ID.";
  return std::nullopt;
}

std::optional<std::string> printReport(const KeyInfo& info, std::ostream& out) {
  const std::string report =
      line("Dongle ID No.:   ", formatKeyId(info.keyId)) + line("End Date:        ", formatDate(info.endDate)) +
      line("Diagnostic Date: ", formatDate(info.diagnosticDate)) + line("Diagnostic Code: ", info.diagnosticCode) +
      line("Dongle Version:  ", formatVersion(info.keyVersion)) +
      line("QUOR Version:    ", formatVersion(info.productVersion));
  errno = 0;  // a stream that fails says nothing of why; the write(2) under it may
  if (out.write(report.data(), static_cast<std::streamsize>(report.size())).flush()) return std::nullopt;
  const int error = errno;
  return "Failed to report: write error" + (error == 0 ? "" : ": " + std::generic_category().message(error)) + ".";
}

int runKeyInfoReport(OpenedKey key, const OperationRecorder& log, std::ostream& out, std::ostream& err, Wait wait) {
  KeyInfo info;
  info.productVersion = kProductVersion;
  int exitStatus = 0;
  if (key.memory) {
    KeyRecordReader reader(*key.memory, log, std::move(wait));
    if (const auto failure = gatherKeyInfo(reader, info)) tellUser(err, *failure);
    key.memory.reset();  // let go of the key before reporting
  } else {
    log.appendEntry(L"DONGLE OPEN", key.status, L"Opening dongle failed.");
    tellUser(err, "Failed to open dongle: " + escapeForTerminal(key.reason) + ".");  // the reason names the key
    exitStatus = 1;
  }
  if (const auto failure = printReport(info, out)) {
    tellUser(err, *failure);
    exitStatus = 1;
  }
  return exitStatus;
}

int tellOutOfMemory(std::ostream& err) noexcept {
  static const char kMessage[] = "Failed to report: out of memory.\n";
  err.write(kMessage, sizeof kMessage - 1).flush();  // a stream not set to throw, as std::cerr is
  return 1;
}

}  // namespace keyinfo
