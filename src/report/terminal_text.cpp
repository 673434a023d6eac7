// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "report/terminal_text.h"

#include <cstddef>

#include "common/hex_digits.h"

namespace keyinfo {
namespace {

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

// The characters shown as their bytes, though valid: each may act on a
// terminal, or shows nothing, so that two names that differ only in it
// would look alike. C0 controls, DEL and C1 controls (NEL among them); the
// line and paragraph separators U+2028 and U+2029, which some terminals take
// as a line end; every format character (Unicode's category Cf): the
// bidirectional controls, which reorder what follows them (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069), the soft hyphen, zero-width
// spaces and joiners, the byte order mark and the tags among them; and every
// other default-ignorable code point (Default_Ignorable_Code_Point), which
// a terminal shows as nothing: the combining grapheme joiner, the Hangul
// fillers, variation selectors, and those not yet assigned (U+2065,
// U+FFF0 to U+FFF8, U+E0000 to U+E0FFF). From Unicode 15's
// DerivedCoreProperties.txt and UnicodeData.txt, merged into runs.
struct CodePointRange {
  char32_t first, last;
};
constexpr CodePointRange kShownAsBytes[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// The code point of one well-formed UTF-8 character.
char32_t codePoint(std::string_view character) {
  const auto byte = [&character](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(character[i]));
  };
  if (character.size() == 1) return byte(0);
  char32_t point = byte(0) & (0x7FU >> character.size());  // the lead byte's bits
  for (std::size_t i = 1; i < character.size(); ++i) point = point << 6 | (byte(i) & 0x3FU);
  return point;
}

bool isShownAsBytes(std::string_view character) {
  const char32_t point = codePoint(character);
  for (const CodePointRange& range : kShownAsBytes) {
    if (point >= range.first && point <= range.last) return true;
  }
  return false;
}

// "\xHH" for each byte.
std::string escapedBytes(std::string_view bytes) {
  std::string escaped;
  for (const char c : bytes) escaped += "\\x" + hexDigits(static_cast<unsigned char>(c), 2);
  return escaped;
}

}  // namespace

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
    else if (length == 0 || isShownAsBytes(character)) escaped += escapedBytes(character);
    else escaped += character;
  }
  return escaped;
}

}  // namespace keyinfo
