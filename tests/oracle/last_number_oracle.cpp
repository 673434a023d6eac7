// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oracle/last_number_oracle.h"

#include <optional>

namespace keyinfo::testing {
namespace {

constexpr char kLineEnd = '\n';
constexpr std::size_t kLongestLineRead = 99;
constexpr int kLinesExamined = 21;

// Text to unsigned int as Boost's lexical cast does it: an optional sign,
// then one or more decimal digits whose value fits 32 bits; a minus sign
// negates modulo 2^32.
std::optional<std::uint32_t> toUnsigned(std::string text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.erase(0, 1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFULL) return std::nullopt;
  }
  const auto number = static_cast<std::uint32_t>(value);
  return negative ? static_cast<std::uint32_t>(0U - number) : number;
}

// "op #" NUMBER, where NUMBER runs to the first colon at index 5 or later.
std::uint32_t numberOfEntryLine(const std::string& line) {
  const std::size_t colon = line.find(':', 5);
  const std::string text = colon == std::string::npos ? line.substr(4) : line.substr(4, colon - 4);
  return toUnsigned(text).value_or(0);
}

}  // namespace

std::uint32_t oracleLastNumber(const std::string& log) {
  // `position` is where the reading stream stands; it starts at the end.
  long long position = static_cast<long long>(log.size());
  for (int examined = 0; examined < kLinesExamined; ++examined) {
    // Two line ends back: the one ending the line to read, and the one before it.
    for (int crossed = 0; crossed < 2; ++crossed) {
      do {
        --position;
        if (position < 0) return 0;
      } while (log[static_cast<std::size_t>(position)] != kLineEnd);
    }
    const std::size_t start = static_cast<std::size_t>(position) + 1;
    const std::size_t end = log.find(kLineEnd, start);  // the first line end crossed
    std::string line = log.substr(start, end - start);
    const bool tooLong = line.size() > kLongestLineRead;
    if (tooLong) line.resize(kLongestLineRead);
    line = line.substr(0, line.find('\0'));

    if (line.size() >= 4 && line.compare(0, 4, "op #") == 0) return numberOfEntryLine(line);
    if (tooLong) return 0;  // the reading stream has failed: the next walk back fails
    position = static_cast<long long>(end);
  }
  return 0;
}

}  // namespace keyinfo::testing
