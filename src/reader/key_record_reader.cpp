// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "reader/key_record_reader.h"

#include <utility>

#include "common/hex_digits.h"
#include "reader/cell_map.h"
#include "reader/stored_date.h"

namespace keyinfo {
namespace {

// How an operation is named in the log, and the detail line it writes when it fails.
struct Operation {
  const wchar_t* name;
  const wchar_t* detail;
};

const Operation kQueryVersion{L"DONGLE QUERY VERSION", L""};
const Operation kQueryEndDate{L"DONGLE QUERY EXPIRATION DATE", L"Retrieving expiration date from dongle failed."};
const Operation kQueryDiagnosticDate{L"DONGLE QUERY CURRENT DATE", L"Retrieving current date from dongle failed."};
const Operation kGetCode{L"DONGLE GET KEY", L""};
const Operation kGetKeyId{L"DONGLE GET SERIAL NUMBER", L""};
const wchar_t* const kUnknownExceptionDetail = L"Unknown exception caught.";

// A word that failed every attempt, with the status of the last one.
struct WordReadError {
  KeyStatus status;
};

// Runs one read operation; turns whatever it throws into one log entry and false.
template <typename Read>
bool runOperation(const OperationRecorder& log, const Operation& operation, Read&& read) noexcept {
  try {
    read();
    return true;
  } catch (const WordReadError& error) {
    // The handlers stand outside the try, so appendEntry must not throw here: in a noexcept
    // function that would end the program.
    log.appendEntry(operation.name, error.status, operation.detail);
  } catch (const InvalidStoredDate&) {
    log.appendEntry(operation.name, INVALID_DATE_ON_DONGLE, operation.detail);
  } catch (...) {
    log.appendEntry(operation.name, UNKNOWN_EXCEPTION, kUnknownExceptionDetail);
  }
  return false;
}

}  // namespace

KeyRecordReader::KeyRecordReader(KeyMemory& memory, const OperationRecorder& log, Wait wait)
    : memory_(memory), log_(log), wait_(std::move(wait)) {}

bool KeyRecordReader::readKeyVersion(VersionNumber& version) {
  return runOperation(log_, kQueryVersion, [&] {
    version.major = readWordWithRetry(CellMap::keyVersionMajor);
    version.minor = readWordWithRetry(CellMap::keyVersionMinor);
  });
}

bool KeyRecordReader::readEndDate(CalendarDate& date) {
  return runOperation(log_, kQueryEndDate, [&] { date = readStoredDate(CellMap::endDate); });
}

bool KeyRecordReader::readDiagnosticDate(CalendarDate& date) {
  return runOperation(log_, kQueryDiagnosticDate, [&] { date = readStoredDate(CellMap::diagnosticDate); });
}

bool KeyRecordReader::readDiagnosticCode(std::string& code) {
  return runOperation(log_, kGetCode, [&] {
    // Both words are read before `code` is assigned, so a failure of the second leaves it
    // untouched. Words 0x00A1 and 0x002F give "00A1002F".
    const std::uint16_t first = readWordWithRetry(CellMap::diagnosticCode);
    const std::uint16_t second = readWordWithRetry(static_cast<std::uint16_t>(CellMap::diagnosticCode + 1));
    code = hexDigits(first, 4) + hexDigits(second, 4);
  });
}

bool KeyRecordReader::readKeyId(std::uint16_t& keyId) {
  return runOperation(log_, kGetKeyId, [&] { keyId = readWordWithRetry(CellMap::keyId); });
}

std::uint16_t KeyRecordReader::readWordWithRetry(std::uint16_t cell) {
  // Each attempt overwrites this, so WordReadError carries a real failure as long as
  // kAttemptsPerWord is at least 1.
  KeyStatus status = SUCCESS;
  for (int attempt = 0; attempt < kAttemptsPerWord; ++attempt) {
    std::uint16_t word = 0;
    status = memory_.readWord(cell, word);
    if (status == SUCCESS) return word;
    // Also runs after the last attempt: a word that never reads costs 5 * 100 ms = 500 ms before
    // the throw.
    wait_(kWaitAfterFailedAttempt);
  }
  throw WordReadError{status};
}

CalendarDate KeyRecordReader::readStoredDate(std::uint16_t firstCell) {
  const std::uint16_t monthAndDay = readWordWithRetry(firstCell);
  const std::uint16_t year = readWordWithRetry(static_cast<std::uint16_t>(firstCell + 1));
  // Words 1231 and 2026 decode to December 31, 2026.
  return decodeStoredDate(monthAndDay, year);
}

}  // namespace keyinfo
