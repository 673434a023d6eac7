// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "report/formatters.h"

#include <gtest/gtest.h>

namespace keyinfo {
namespace {

TEST(FormattersTest, KeyIdIsFourUppercaseHexDigits) {
  const struct {
    std::uint16_t keyId;
    const char* text;
  } cases[] = {{0x1A2B, "1A2B"}, {0xFF, "00FF"}, {1, "0001"}, {0xFFFF, "FFFF"}, {0x0C2F, "0C2F"}, {0, ""}};
  for (const auto& c : cases) EXPECT_EQ(formatKeyId(c.keyId), c.text) << c.keyId;
}

TEST(FormattersTest, DateIsMonthNameDayAndYear) {
  const struct {
    CalendarDate date;
    const char* text;
  } cases[] = {
      {{2015, 7, 4}, "July 4, 2015"},
      {{2016, 3, 31}, "March 31, 2016"},
      {{2016, 1, 1}, "January 1, 2016"},
      {{10000, 12, 31}, "December 31, 10000"},
      {{2015, 2, 31}, "February 31, 2015"},  // checked only for range: no calendar here
      {{0, 0, 0}, ""},
      {{0, 7, 4}, ""},
      {{2015, 0, 4}, ""},
      {{2015, 13, 4}, ""},
      {{2015, 7, 0}, ""},
      {{2015, 7, 32}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDate(c.date), c.text) << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}

TEST(FormattersTest, VersionNeedsBothParts) {
  const struct {
    VersionNumber version;
    const char* text;
  } cases[] = {{{2, 2}, "2.2"}, {{3, 12}, "3.12"}, {{65535, 1}, "65535.1"}, {{3, 0}, ""}, {{0, 4}, ""}, {{0, 0}, ""}};
  for (const auto& c : cases) EXPECT_EQ(formatVersion(c.version), c.text) << c.version.major << "." << c.version.minor;
}

TEST(FormattersTest, EveryControlCharacterAndStrayByteIsEscapedForTheTerminal) {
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
      {"\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},  // the bidirectional controls' neighbours
      {"a\\x1Bb\\", "a\\\\x1Bb\\\\"},  // a backslash, so that the text "\x1B" is not an escaped ESC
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

}  // namespace
}  // namespace keyinfo
