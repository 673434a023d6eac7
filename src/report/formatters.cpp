// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "report/formatters.h"

#include <cstddef>

#include "hex_digits.h"

namespace keyinfo {
namespace {

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// The well-formed UTF-8 sequences that start with a byte above 0x7F, as
// Unicode's table of them lists them: each later byte is 0x80 to 0xBF, but
// the second one's range depends on the first.
struct Utf8Lead {
  unsigned char first, last;  // the first byte
  unsigned char length;
  unsigned char secondLow, secondHigh;
};
constexpr Utf8Lead kUtf8Leads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},  // no overlong form
    {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F},  // no surrogate
    {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},  // no overlong form
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},  // nothing past U+10FFFF
};

// The length of the well-formed UTF-8 sequence that `text` starts with, 0
// when it starts with none.
std::size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (byte(0) < 0x80) return 1;
  for (const Utf8Lead& lead : kUtf8Leads) {
    if (byte(0) < lead.first || byte(0) > lead.last) continue;
    if (text.size() < lead.length || byte(1) < lead.secondLow || byte(1) > lead.secondHigh) return 0;
    for (std::size_t i = 2; i < lead.length; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return lead.length;
  }
  return 0;
}

// Whether one valid UTF-8 character may act on a terminal instead of being
// shown: a control character (C0, DEL, C1: U+0080 to U+009F, NEL among
// them); the line and paragraph separators U+2028 and U+2029, which some
// terminals take as a line end; or a bidirectional control (U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), which reorders what follows it.
bool actsOnTheTerminal(std::string_view character) {
  const auto byte = [&character](std::size_t i) { return static_cast<unsigned char>(character[i]); };
  if (character.size() == 1) return byte(0) < 0x20 || byte(0) == 0x7F;
  if (character.size() == 2) return byte(0) == 0xC2 && byte(1) <= 0x9F;
  if (character.size() != 3 || byte(0) != 0xE2) return false;
  const unsigned point = 0x2000U | (byte(1) & 0x3FU) << 6 | (byte(2) & 0x3FU);  // U+2000 to U+2FFF
  return point == 0x200E || point == 0x200F || (point >= 0x2028 && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

// "\xHH" for each byte.
std::string escapedBytes(std::string_view bytes) {
  std::string escaped;
  for (const char c : bytes) escaped += "\\x" + hexDigits(static_cast<unsigned char>(c), 2);
  return escaped;
}

}  // namespace

std::string formatKeyId(std::uint16_t keyId) {
  if (keyId == 0) return {};
  return hexDigits(keyId, 4);
}

std::string formatDate(const CalendarDate& date) {
  if (date.year == 0 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return {};
  return std::string(kMonthNames[date.month - 1]) + " " + std::to_string(date.day) + ", " + std::to_string(date.year);
}

std::string escapeForTerminal(std::string_view text) {
  std::string escaped;
  while (!text.empty()) {
    const std::size_t length = utf8SequenceLength(text);
    const std::string_view character = text.substr(0, length == 0 ? 1 : length);
    text.remove_prefix(character.size());
    if (character == "\\") escaped += "\\\\";  // the text "\x1B" must not look like an escaped ESC
    else if (character == "\n") escaped += "\\n";
    else if (character == "\r") escaped += "\\r";
    else if (character == "\t") escaped += "\\t";
    else if (length == 0 || actsOnTheTerminal(character)) escaped += escapedBytes(character);
    else escaped += character;
  }
  return escaped;
}

std::string formatVersion(const VersionNumber& version) {
  if (version.major == 0 || version.minor == 0) return {};
  return std::to_string(version.major) + "." + std::to_string(version.minor);
}

}  // namespace keyinfo
