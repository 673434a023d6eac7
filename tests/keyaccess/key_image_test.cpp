// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "keyaccess/key_image.h"

#include <gtest/gtest.h>

#include "support/key_memory_support.h"

namespace keyinfo {
namespace {

using testing::readOnce;

// The image mixes what the format allows between and around fields: a tab, several blanks, leading
// blanks, a trailing comment, and hexadecimal with either case of prefix and digits. Its cells are
// also out of numeric order, so a lookup may not rely on the order of the lines.
TEST(KeyImageTest, ListedCellsReadTheirValuesAndOthersReadZero) {
  const OpenedKey key = parseKeyImage(
      "# a comment line\n"
      "\n"
      "0\t0x0C2F   # identifier\n"
      "  14 1\n"
      "65535 65535\n"
      "40 0XaB\n"
      "52 0xfedc\n"
      "53 0xABCD\n"
      "41 0x00c3",  // no line end after the last line
      "test.key");
  // An assertion that stops the test, because the loop below dereferences the memory.
  ASSERT_TRUE(key.memory) << key.reason;
  const struct {
    std::uint16_t cell;
    // The text is status, colon, value. 0x0C2F is 12 * 256 + 47 = 3119. Cells 15 and 1 are not in
    // the image and still succeed with zero, so an unlisted cell is no failure.
    const char* read;
  } cases[] = {{0, "0:3119"},   {14, "0:1"},     {65535, "0:65535"}, {40, "0:171"}, {41, "0:195"},
               {52, "0:65244"}, {53, "0:43981"}, {15, "0:0"},        {1, "0:0"}};
  for (const auto& c : cases) EXPECT_EQ(readOnce(*key.memory, c.cell), c.read) << c.cell;
}

// A failing cell carries state: each read uses up one of its failures, so the order and number of
// the reads below matter.
TEST(KeyImageTest, FailingCellsFailTheirCountThenRead) {
  const OpenedKey key =
      parseKeyImage("14 1 fail 2 7\n15 4 fail always 999\n16 1 fail 4294967295 1\n", "test.key");  // the largest count
  ASSERT_TRUE(key.memory) << key.reason;
  // The listed value 1 must not come out while the cell fails. With a count of 2, the first two
  // reads give status 7, the third gives the value, and the fourth shows that the failures do not
  // start over.
  EXPECT_EQ(readOnce(*key.memory, 14), "7:4242");
  EXPECT_EQ(readOnce(*key.memory, 14), "7:4242");
  EXPECT_EQ(readOnce(*key.memory, 14), "0:1");
  EXPECT_EQ(readOnce(*key.memory, 14), "0:1");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(readOnce(*key.memory, 15), "999:4242");
  // A single read is enough to show that the count 4294967295, the highest 32 bits can hold, is
  // not taken for zero or a negative number.
  EXPECT_EQ(readOnce(*key.memory, 16), "1:4242");
}

TEST(KeyImageTest, ImageFromAnyEditorMeansTheSame) {
  const std::string unix = "# key 0C2F\n\n0 0x0C2F\n14 1  # major\n15 4 fail 1 5\n";
  // The same lines as above with CRLF ends, so the blank line becomes a lone CR before its LF and
  // must still count as blank.
  const std::string windows = "# key 0C2F\r\n\r\n0 0x0C2F\r\n14 1  # major\r\n15 4 fail 1 5\r\n";
  const std::string byteOrderMark = "\xEF\xBB\xBF";
  // All variants must give the same reads. The fifth puts non-ASCII bytes, a control character and
  // a CR inside a comment, where they are allowed though refused elsewhere. The sixth mixes LF and
  // CRLF and ends without either.
  const std::string variants[] = {
      unix,
      windows,
      byteOrderMark + unix,
      byteOrderMark + windows,
      "# caf\xC3\xA9, \x01\r in a comment\n" + unix,
      byteOrderMark + "0 0x0C2F\r\n14 1\n15 4 fail 1 5",
  };
  for (const std::string& text : variants) {
    const OpenedKey key = parseKeyImage(text, "test.key");
    ASSERT_TRUE(key.memory) << key.reason << " in " << ::testing::PrintToString(text);
    std::string reads;
    // Cell 15 is read twice because its first read fails with status 5 and its second gives 4.
    // Each variant is parsed anew, so the failure count starts again in every pass.
    for (const std::uint16_t cell : std::initializer_list<std::uint16_t>{0, 14, 15, 15, 1})
      reads += readOnce(*key.memory, cell) + " ";
    EXPECT_EQ(reads, "0:3119 0:1 5:4242 0:4 0:0 ") << ::testing::PrintToString(text);
  }
}

// Number cases sit just outside their ranges, such as 65536 for a cell and 4294967296 for a count.
// Others use notations that a lenient number parser would accept, such as a plus sign, a minus
// zero or trailing letters.
TEST(KeyImageTest, ImageThatBreaksTheFormatIsRefusedWithItsLine) {
  const char* const fields = "expected \"CELL VALUE\" or \"CELL VALUE fail COUNT STATUS\"";
  const char* const cell = "cell is not a decimal number from 0 to 65535";
  const char* const value = "value is not a number from 0 to 65535 (decimal or 0x hexadecimal)";
  const char* const word = "unknown word where \"fail\" was expected";
  const char* const count = "fail count is not a positive decimal number or \"always\"";
  const char* const status = "fail status is not a decimal number from 1 to 999";
  const struct {
    // A string object and not a C string, because one case ends in a NUL byte. Cut at that byte,
    // it would be the valid line "1 1" and open.
    std::string text;
    int line;
    std::string problem;
  } cases[] = {
      {"0", 1, fields},
      {"0 1 2", 1, fields},
      {"0 1 fail 1", 1, fields},
      {"0 1 fail 1 5 6", 1, fields},
      {"65536 1", 1, cell},
      {"-1 1", 1, cell},
      {"+1 1", 1, cell},
      {"0x10 1", 1, cell},
      {"1 65536", 1, value},
      {"1 0x10000", 1, value},
      {"1 -0", 1, value},
      {"1 0x", 1, value},
      {"1 0xG", 1, value},
      {"1 12a", 1, value},
      {"1 1\r", 1, "stray control character 0x0D"},  // a CR counts only just before an LF
      {"1\r1\n", 1, "stray control character 0x0D"},
      {"1 1\r\r\n", 1, "stray control character 0x0D"},
      {std::string("1 1\0", 4), 1, "stray control character 0x00"},
      {"1\v1", 1, "stray control character 0x0B"},
      {"1 1\x7F", 1, "stray control character 0x7F"},
      {"1 \xC3\xA9", 1, "stray byte 0xC3, not ASCII"},
      {"14 1\n\xEF\xBB\xBF"
       "15 4\n",
       2, "stray byte 0xEF, not ASCII"},  // a byte order mark only opens a file
      {"\xEF\xBB", 1, "stray byte 0xEF, not ASCII"},
      {"1 1 fial 1 5", 1, word},
      {"1 1 FAIL 1 5", 1, word},
      {"1 1 fail 0 5", 1, count},
      {"1 1 fail -1 5", 1, count},
      {"1 1 fail 4294967296 5", 1, count},
      {"1 1 fail ALWAYS 5", 1, count},
      {"1 1 fail 1 0", 1, status},
      {"1 1 fail 1 1000", 1, status},
      {"1 1 fail 1 0x5", 1, status},
      {"# header\n\n14 1\n15 x4\n", 4, value},
      {"14 1\n\n# again\n14 2\n", 4, "cell 14 is already listed on line 1"},
  };
  for (const auto& c : cases) {
    const OpenedKey key = parseKeyImage(c.text, "bad.key");
    // A good line before the bad one does not save the image: a refusal hands out no memory at
    // all.
    EXPECT_FALSE(key.memory) << c.text;
    EXPECT_EQ(key.status, DONGLE_IMAGE_INVALID) << c.text;
    EXPECT_EQ(key.reason, "bad.key:" + std::to_string(c.line) + ": " + c.problem) << c.text;
  }
}

}  // namespace
}  // namespace keyinfo
