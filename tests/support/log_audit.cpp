// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/log_audit.h"

#include <algorithm>
#include <regex>
#include <set>

namespace keyinfo::testing {
namespace {

// Checks a log's text by cutting it at the separator lines and matching each piece against the
// pattern of one whole entry. auditLog collects the numbers and details of the pieces that match
// and counts the others as broken; the LogAudit methods then answer from those results alone.
const std::string kSeparator = std::string(53, '-') + "\n";

// Lines 2 to 7 of an entry, after its separator.
const std::regex kEntryBody(
    "op #([0-9]+):\n"
    "operation: [A-Z ]+\n"
    "time: [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
    "status/error code: 000-005\n"
    "status/error info: [A-Za-z_ ]+\n"
    "(([^\n-][^\n]*)\n)?");

// The pieces of the text that follow each separator; text before the first is a piece too.
std::vector<std::string> piecesAfterSeparators(const std::string& text, bool& strayStart) {
  std::vector<std::string> pieces;
  std::size_t start = text.find(kSeparator);
  // Text without any separator gives no pieces but is still a stray start; empty text is neither.
  strayStart = start != 0 && !text.empty();
  while (start != std::string::npos) {
    const std::size_t bodyStart = start + kSeparator.size();
    const std::size_t next = text.find(kSeparator, bodyStart);
    // For the last piece `next` is npos, which as a length takes the rest of the text.
    pieces.push_back(text.substr(bodyStart, next == std::string::npos ? next : next - bodyStart));
    start = next;
  }
  return pieces;
}

}  // namespace

std::size_t LogAudit::duplicateNumbers() const {
  // Counts the surplus entries: numbers 1, 2, 2, 2 give 4 - 2 = 2.
  return numbers.size() - std::set<std::uint32_t>(numbers.begin(), numbers.end()).size();
}

bool LogAudit::wholeAndNumberedInOrder() const {
  // An empty log passes, having no number out of place.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i] != i + 1) return false;
  }
  return brokenPieces == 0;
}

std::size_t LogAudit::entriesWithDetail(const std::string& detail) const {
  return static_cast<std::size_t>(std::count(details.begin(), details.end(), detail));
}

LogAudit auditLog(const std::string& text) {
  LogAudit audit;
  bool strayStart = false;
  for (const std::string& piece : piecesAfterSeparators(text, strayStart)) {
    std::smatch match;
    if (!std::regex_match(piece, match, kEntryBody)) {
      ++audit.brokenPieces;
      continue;
    }
    audit.numbers.push_back(static_cast<std::uint32_t>(std::stoul(match[1])));
    // Group 3 is the detail without its newline, and an empty string when the optional line is
    // absent.
    audit.details.push_back(match[3]);
  }
  // Adds one when text stood before the first separator.
  audit.brokenPieces += strayStart;
  return audit;
}

}  // namespace keyinfo::testing
