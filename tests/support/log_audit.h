// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keyinfo::testing {

// What a log's text holds, read entry by entry, with no trust in how it was written.
struct LogAudit {
  std::vector<std::uint32_t> numbers;  // of the whole entries, in file order
  std::vector<std::string> details;    // of the whole entries: the seventh line, or ""
  std::size_t brokenPieces = 0;        // texts between separators that are not one whole entry

  std::size_t duplicateNumbers() const;
  // The whole entries are numbered 1, 2, 3 ... in file order, with nothing broken.
  bool wholeAndNumberedInOrder() const;
  std::size_t entriesWithDetail(const std::string& detail) const;
};

LogAudit auditLog(const std::string& text);

}  // namespace keyinfo::testing
