// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii_text.h"
#include "operation_recorder.h"

namespace keyinfo::testing {

// One failed operation as it was handed to the log.
struct RecordedEntry {
  std::wstring operation;
  KeyStatus status = SUCCESS;
  std::wstring detail;

  bool operator==(const RecordedEntry& other) const {
    return operation == other.operation && status == other.status && detail == other.detail;
  }
};

inline void PrintTo(const RecordedEntry& entry, std::ostream* out) {
  *out << "{" << toAscii(entry.operation) << ", " << entry.status << ", \"" << toAscii(entry.detail) << "\"}";
}

// The entries handed to it, kept in memory in their order: a log that
// touches no disk.
class EntryRecorder final : public OperationRecorder {
 public:
  void appendEntry(std::wstring_view operation, KeyStatus status, std::wstring_view detail) const noexcept override {
    entries.push_back(RecordedEntry{std::wstring(operation), status, std::wstring(detail)});
  }

  mutable std::vector<RecordedEntry> entries;
};

}  // namespace keyinfo::testing
