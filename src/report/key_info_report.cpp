// SPDX-License-Identifier: MIT
#include "report/key_info_report.h"

#include <utility>

#include "report/formatters.h"

namespace keyinfo {
namespace {

// The project's version, from the build.
constexpr VersionNumber kProductVersion{KEYINFO_VERSION_MAJOR, KEYINFO_VERSION_MINOR};

// One write for the text and its line end, so that runs sharing a terminal
// cannot interleave inside a message.
void tellUser(std::ostream& err, const std::string& message) { err << message + '\n' << std::flush; }

void printLine(std::ostream& out, const char* label, const std::string& value) { out << label << value << std::endl; }

}  // namespace

std::optional<std::string> gatherKeyInfo(KeyRecordReader& reader, KeyInfo& info) {
  if (!reader.readKeyVersion(info.keyVersion)) return "Failed to query version.";
  if (!reader.readEndDate(info.endDate)) return "Failed to query end date.";
  if (!reader.readDiagnosticDate(info.diagnosticDate)) return "Failed to query diagnostic date.";
  if (!reader.readDiagnosticCode(info.diagnosticCode)) return "Failed to query diagnostic code.";
  if (!reader.readKeyId(info.keyId)) return "Failed to query dongle ID.";
  return std::nullopt;
}

void printReport(const KeyInfo& info, std::ostream& out) {
  printLine(out, "Dongle ID No.:   ", formatKeyId(info.keyId));
  printLine(out, "End Date:        ", formatDate(info.endDate));
  printLine(out, "Diagnostic Date: ", formatDate(info.diagnosticDate));
  printLine(out, "Diagnostic Code: ", info.diagnosticCode);
  printLine(out, "Dongle Version:  ", formatVersion(info.keyVersion));
  printLine(out, "QUOR Version:    ", formatVersion(info.productVersion));
}

int runKeyInfoReport(OpenedKey key, const OperationLog& log, std::ostream& out, std::ostream& err, Wait wait) {
  KeyInfo info;
  info.productVersion = kProductVersion;
  int exitStatus = 0;
  if (key.memory) {
    KeyRecordReader reader(*key.memory, log, std::move(wait));
    if (const auto failure = gatherKeyInfo(reader, info)) tellUser(err, *failure);
    key.memory.reset();  // let go of the key before reporting
  } else {
    log.appendEntry(L"DONGLE OPEN", key.status, L"Opening dongle failed.");
    tellUser(err, "Failed to open dongle: " + escapeControlBytes(key.reason) + ".");  // the reason names the key
    exitStatus = 1;
  }
  printReport(info, out);
  return exitStatus;
}

int tellOutOfMemory(std::ostream& err) noexcept {
  static const char kMessage[] = "Failed to report: out of memory.\n";
  err.write(kMessage, sizeof kMessage - 1).flush();  // a stream not set to throw, as std::cerr is
  return 1;
}

}  // namespace keyinfo
