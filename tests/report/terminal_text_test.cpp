// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "report/terminal_text.h"

#include <string>

#include <gtest/gtest.h>

namespace keyinfo {
namespace {

TEST(TerminalTextTest, EveryControlCharacterAndStrayByteIsEscapedForTheTerminal) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"/dev/key 1.key", "/dev/key 1.key"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x01\x1B[2J\x7F", "\\x01\\x1B[2J\\x7F"},  // C0 and DEL
      {"\x80\x85\x9B"
       "1m\x9F",
       "\\x80\\x85\\x9B1m\\x9F"},                                        // C1 as raw bytes
      {"\xC2\x80\xC2\x85\xC2\x9F", "\\xC2\\x80\\xC2\\x85\\xC2\\x9F"},    // C1 in UTF-8, NEL among them
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\xE2\\x80\\xA8\\xE2\\x80\\xA9"},    // line and paragraph separators
      {"\xE2\x80\x8E\xE2\x80\x8F", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F"},    // left-to-right and right-to-left marks
      {"\xE2\x80\xAA\xE2\x80\xAE", "\\xE2\\x80\\xAA\\xE2\\x80\\xAE"},    // embeddings and overrides, U+202A to U+202E
      {"\xE2\x81\xA6\xE2\x81\xA9", "\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},    // isolates, U+2066 to U+2069
      {"\xC2\xA0\xC2\xA9\xE2\x80\xA7", "\xC2\xA0\xC2\xA9\xE2\x80\xA7"},  // their printable neighbours
      {"\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xB0",
       "\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xB0"},  // the bidirectional controls' printable neighbours
      {"a\\x1Bb\\", "a\\\\x1Bb\\\\"},            // a backslash, so that the text "\x1B" is not an escaped ESC
      {"k\xC3\xA4se \xE6\x97\xA5\xF0\x9F\x94\x91", "k\xC3\xA4se \xE6\x97\xA5\xF0\x9F\x94\x91"},
      {"\xEF\xBF\xBD\xF3\xB0\x80\x80\xF4\x8F\xBF\xBD",
       "\xEF\xBF\xBD\xF3\xB0\x80\x80\xF4\x8F\xBF\xBD"},       // U+FFFD, U+F0000, U+10FFFD
      {"\xBF\xFF\xFE", "\\xBF\\xFF\\xFE"},                    // bytes that start nothing
      {"\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},  // overlong forms
      {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},           // an overlong form of four bytes
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                    // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},           // past U+10FFFF
      {"\xE2\x80"
       "A\xE2\x80",
       "\\xE2\\x80A\\xE2\\x80"},  // cut short, inside and at the end
  };
  for (const auto& c : cases) EXPECT_EQ(escapeForTerminal(c.text), c.shown) << ::testing::PrintToString(c.text);
}

// One character's UTF-8 bytes.
std::string utf8(char32_t point) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (point < 0x80) return std::string(1, byte(point));
  if (point < 0x800) return {byte(0xC0 | point >> 6), byte(0x80 | (point & 0x3F))};
  if (point < 0x10000) return {byte(0xE0 | point >> 12), byte(0x80 | (point >> 6 & 0x3F)), byte(0x80 | (point & 0x3F))};
  return {byte(0xF0 | point >> 18), byte(0x80 | (point >> 12 & 0x3F)), byte(0x80 | (point >> 6 & 0x3F)),
          byte(0x80 | (point & 0x3F))};
}

// Each edge of each run of characters shown as their bytes, and the
// character on either side of it. A character shown as its bytes is shown
// as "\xHH" each, so that "a\u200Bb" and "ab" look different.
TEST(TerminalTextTest, InvisibleCharactersAreShownAsTheirBytesAndTheirNeighboursAsThemselves) {
  const struct {
    char32_t point;
    bool shownAsBytes;
  } cases[] = {
      {0x00AC, false},  {0x00AD, true},  {0x00AE, false},                     // soft hyphen
      {0x034E, false},  {0x034F, true},  {0x0350, false},                     // combining grapheme joiner
      {0x05FF, false},  {0x0600, true},  {0x0605, true},   {0x0606, false},   // Arabic number signs
      {0x061B, false},  {0x061C, true},  {0x061D, false},                     // Arabic letter mark
      {0x06DC, false},  {0x06DD, true},  {0x06DE, false},                     // end of ayah
      {0x070E, false},  {0x070F, true},  {0x0710, false},                     // Syriac abbreviation mark
      {0x088F, false},  {0x0890, true},  {0x0891, true},   {0x0892, false},   // pound and piastre marks
      {0x08E1, false},  {0x08E2, true},  {0x08E3, false},                     // disputed end of ayah
      {0x115E, false},  {0x115F, true},  {0x1160, true},   {0x1161, false},   // Hangul choseong and jungseong fillers
      {0x17B3, false},  {0x17B4, true},  {0x17B5, true},   {0x17B6, false},   // Khmer inherent vowels
      {0x180A, false},  {0x180B, true},  {0x180E, true},   {0x180F, true},    // Mongolian selectors, vowel separator
      {0x1810, false},                                                        // ... and after them
      {0x200A, false},  {0x200B, true},  {0x200C, true},   {0x200D, true},    // zero-width space, joiners
      {0x200E, true},   {0x200F, true},  {0x2010, false},                     // left-to-right and right-to-left marks
      {0x2027, false},  {0x2028, true},  {0x2029, true},                      // line and paragraph separators
      {0x202A, true},   {0x202E, true},  {0x202F, false},                     // embeddings and overrides
      {0x205F, false},  {0x2060, true},  {0x2064, true},   {0x2065, true},    // word joiner, invisible operators
      {0x2066, true},   {0x2069, true},  {0x206A, true},   {0x206F, true},    // isolates, deprecated controls
      {0x2070, false},                                                        // ... and after them
      {0x3163, false},  {0x3164, true},  {0x3165, false},                     // Hangul filler
      {0xFDFF, false},  {0xFE00, true},  {0xFE0F, true},   {0xFE10, false},   // variation selectors
      {0xFEFE, false},  {0xFEFF, true},  {0xFF00, false},                     // byte order mark
      {0xFF9F, false},  {0xFFA0, true},  {0xFFA1, false},                     // halfwidth Hangul filler
      {0xFFEF, false},  {0xFFF0, true},  {0xFFF8, true},                      // not yet assigned
      {0xFFF9, true},   {0xFFFB, true},  {0xFFFC, false},                     // interlinear annotation
      {0x110BC, false}, {0x110BD, true}, {0x110BE, false},                    // Kaithi number sign
      {0x110CC, false}, {0x110CD, true}, {0x110CE, false},                    // Kaithi number sign above
      {0x1342F, false}, {0x13430, true}, {0x1343F, true},  {0x13440, false},  // hieroglyph format controls
      {0x1BC9F, false}, {0x1BCA0, true}, {0x1BCA3, true},  {0x1BCA4, false},  // shorthand format controls
      {0x1D172, false}, {0x1D173, true}, {0x1D17A, true},  {0x1D17B, false},  // musical beams and phrases
      {0xDFFFF, false}, {0xE0000, true}, {0xE0001, true},  {0xE0020, true},   // tags, from the language tag
      {0xE007F, true},  {0xE0100, true}, {0xE01EF, true},  {0xE0FFF, true},   // variation selectors 17 to 256
      {0xE1000, false},                                                       // ... and after them
      {0x3028, false},  {0xE02E, false}, {0x2E2E, false},                     // a bidirectional control's low bits
  };
  for (const auto& c : cases) {
    const std::string character = utf8(c.point);
    std::string asBytes;
    for (const char byte : character) {
      asBytes += "\\x" + std::string(1, "0123456789ABCDEF"[static_cast<unsigned char>(byte) >> 4]) +
                 "0123456789ABCDEF"[byte & 0xF];
    }
    EXPECT_EQ(escapeForTerminal("a" + character + "b"), "a" + (c.shownAsBytes ? asBytes : character) + "b")
        << "U+" << std::hex << static_cast<std::uint32_t>(c.point);
  }
}

}  // namespace
}  // namespace keyinfo
