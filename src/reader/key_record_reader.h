// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/wait.h"
#include "key_memory.h"
#include "key_types.h"
#include "operation_recorder.h"

namespace keyinfo {

// A word is read up to kAttemptsPerWord times, with kWaitAfterFailedAttempt
// after each attempt that fails, the last one too.
constexpr int kAttemptsPerWord = 5;
constexpr std::chrono::milliseconds kWaitAfterFailedAttempt{100};

// Reads the values of the report from key memory, retrying words that fail,
// and records every failed operation in the log. Each read returns true and
// fills its out-values, or returns false, leaves them as they were (but for
// the major number of a version whose minor fails) and writes one log entry.
// No read throws.
class KeyRecordReader {
 public:
  // `wait` is made after each failed attempt at a word.
  KeyRecordReader(KeyMemory& memory, const OperationRecorder& log, Wait wait = sleepFor);

  bool readKeyVersion(VersionNumber& version);
  bool readEndDate(CalendarDate& date);
  bool readDiagnosticDate(CalendarDate& date);
  bool readDiagnosticCode(std::string& code);  // eight uppercase hex digits
  bool readKeyId(std::uint16_t& keyId);

 private:
  std::uint16_t readWordWithRetry(std::uint16_t cell);
  CalendarDate readStoredDate(std::uint16_t firstCell);

  KeyMemory& memory_;
  const OperationRecorder& log_;
  Wait wait_;
};

}  // namespace keyinfo
