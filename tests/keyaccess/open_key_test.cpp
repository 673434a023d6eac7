// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "keyaccess/open_key.h"

#include <optional>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "support/key_memory_support.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using testing::readOnce;
using testing::writeFile;

// googletest builds a new fixture object for each test, so every test has a TempDir of its own.
class OpenKeyTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
};

TEST_F(OpenKeyTest, KeyThatCannotBeOpenedSaysWhyAtOnce) {
  const std::string base = dir.path().string() + "/";
  boost::filesystem::create_directory(base + "folder.key");
  // Needed for the "file/x" case: looking below a regular file fails with ENOTDIR, not ENOENT, and
  // must still be reported as no such file.
  writeFile(base + "file", "");
  // An ordinary blocking open of a FIFO for reading waits for a writer. None exists here, so
  // opening it that way would hang the test instead of giving a reason.
  ASSERT_EQ(::mkfifo((base + "fifo").c_str(), 0600), 0);
  // The twin with the image suffix shows that the file type is judged for key images as well, and
  // not only for raw memory.
  ASSERT_EQ(::mkfifo((base + "fifo.key").c_str(), 0600), 0);
  // On Linux, open on a socket file fails with ENXIO, yet the reason expected below names the file
  // type.
  ASSERT_TRUE(testing::makeUnixSocket(base + "socket"));
  // The type that counts is that of the link's target. A character device is refused under a name
  // ending in .key, while /dev/zero opens as raw memory in a later test.
  boost::filesystem::create_symlink("/dev/null", base + "null.key");
  const struct {
    // No value stands for a null pointer, as getenv gives for an unset variable. The empty string
    // must be treated the same way.
    std::optional<std::string> path;
    KeyStatus status;
    std::string reason;
  } cases[] = {
      {std::nullopt, DONGLE_NOT_FOUND, "KEYINFO_KEY is not set"},
      {"", DONGLE_NOT_FOUND, "KEYINFO_KEY is not set"},
      {base + "missing", DONGLE_NOT_FOUND, base + "missing: no such file"},
      {base + "missing.key", DONGLE_NOT_FOUND, base + "missing.key: no such file"},
      {base + "file/x", DONGLE_NOT_FOUND, base + "file/x: no such file"},
      {dir.path().string(), DONGLE_WRONG_FILE_TYPE, dir.path().string() + ": is a directory"},
      {base + "folder.key", DONGLE_WRONG_FILE_TYPE, base + "folder.key: is a directory"},
      {base + "fifo", DONGLE_WRONG_FILE_TYPE, base + "fifo: is a FIFO"},
      {base + "fifo.key", DONGLE_WRONG_FILE_TYPE, base + "fifo.key: is a FIFO"},
      {base + "socket", DONGLE_WRONG_FILE_TYPE, base + "socket: is a socket"},
      {base + "null.key", DONGLE_WRONG_FILE_TYPE, base + "null.key: is a character device"},
  };
  for (const auto& c : cases) {
    const OpenedKey key = openKey(c.path ? c.path->c_str() : nullptr);
    EXPECT_FALSE(key.memory) << c.reason;
    EXPECT_EQ(key.status, c.status) << c.reason;
    EXPECT_EQ(key.reason, c.reason);
  }
}

// The suffix alone selects the parser: read as raw memory, the same text would give the codes of
// its characters instead of the listed values.
TEST_F(OpenKeyTest, PathEndingInDotKeyIsAKeyImage) {
  writeFile(dir / "good.key", "14 1\n15 4 fail 1 5\n");
  writeFile(dir / "bad.key", "14 1\n15\n");
  const OpenedKey good = openKey((dir / "good.key").c_str());
  ASSERT_TRUE(good.memory) << good.reason;
  EXPECT_EQ(readOnce(*good.memory, 14), "0:1");
  EXPECT_EQ(readOnce(*good.memory, 15), "5:4242");
  // The second read of cell 15 on the same key succeeds, so the failure count lives in the opened
  // memory between calls.
  EXPECT_EQ(readOnce(*good.memory, 15), "0:4");

  const OpenedKey bad = openKey((dir / "bad.key").c_str());
  EXPECT_EQ(bad.status, DONGLE_IMAGE_INVALID);
  EXPECT_EQ(bad.reason, (dir / "bad.key").string() + ":2: expected \"CELL VALUE\" or \"CELL VALUE fail COUNT STATUS\"");
}

TEST_F(OpenKeyTest, ImageListingEveryCellOpens) {
  std::string image;
  // The counter must be wider than 16 bits: a uint16_t would wrap from 65535 to 0 and the loop
  // would never end. Values run opposite to cells, so cell 40 holds 65495 and a mixed-up lookup
  // shows.
  for (unsigned cell = 0; cell <= 65535; ++cell) {
    image += std::to_string(cell) + " " + std::to_string(65535 - cell) + "\n";
  }
  writeFile(dir / "full.key", image);
  const OpenedKey key = openKey((dir / "full.key").c_str());
  ASSERT_TRUE(key.memory) << key.reason;
  EXPECT_EQ(readOnce(*key.memory, 0), "0:65535");
  EXPECT_EQ(readOnce(*key.memory, 40), "0:65495");
  EXPECT_EQ(readOnce(*key.memory, 65535), "0:0");
}

TEST_F(OpenKeyTest, RawMemoryWordsAreLowByteFirst) {
  // The length is given because the bytes include a NUL. Cell n starts at byte 2n: cell 0 is 0x2F
  // + 0x0C * 256 = 3119, while cell 3 has only byte 6, and half a word reads as the end of memory,
  // status 4.
  writeFile(dir / "eeprom", std::string("\x2F\x0C\x01\x00\xFF\xFF\x34", 7));
  const OpenedKey key = openKey((dir / "eeprom").c_str());
  ASSERT_TRUE(key.memory) << key.reason;
  const struct {
    std::uint16_t cell;
    const char* read;
  } cases[] = {{0, "0:3119"}, {1, "0:1"}, {2, "0:65535"}, {3, "4:4242"}, {4, "4:4242"}, {65535, "4:4242"}};
  for (const auto& c : cases) EXPECT_EQ(readOnce(*key.memory, c.cell), c.read) << c.cell;
}

TEST_F(OpenKeyTest, RawMemoryIsReadAfreshAtEveryRead) {
  writeFile(dir / "eeprom", std::string("\x01\x00", 2));
  const OpenedKey key = openKey((dir / "eeprom").c_str());
  ASSERT_TRUE(key.memory) << key.reason;
  EXPECT_EQ(readOnce(*key.memory, 0), "0:1");
  // The key stays open while the file changes and grows. Cell 1 lay past the end when the key was
  // opened and now reads 3, so neither the bytes nor the length may be kept from the opening.
  writeFile(dir / "eeprom", std::string("\x02\x00\x03\x00", 4));
  EXPECT_EQ(readOnce(*key.memory, 0), "0:2");
  EXPECT_EQ(readOnce(*key.memory, 1), "0:3");
}

TEST_F(OpenKeyTest, CharacterDevicesReadAsRawMemoryAndTheirErrorsAsStatuses) {
  const OpenedKey zeros = openKey("/dev/zero");
  ASSERT_TRUE(zeros.memory) << zeros.reason;
  EXPECT_EQ(readOnce(*zeros.memory, 65535), "0:0");

  // Offset 0 of the process's own memory is never mapped: the read fails with EIO.
  const OpenedKey unmapped = openKey("/proc/self/mem");
  ASSERT_TRUE(unmapped.memory) << unmapped.reason;
  EXPECT_EQ(readOnce(*unmapped.memory, 0), "5:4242");
}

// A dump of an EEPROM shown as a block device, as a loop device or a RAM
// disk shows one: raw memory like any other.
TEST_F(OpenKeyTest, RawMemoryOnABlockDevice) {
  std::string dump(512, '\0');  // a loop device shows whole sectors
  // Cell 14 starts at byte 28, so these four bytes set cell 14 to 1 and cell 15 to 4. Replacing as
  // many bytes as are written keeps the dump at 512.
  dump.replace(std::size_t{14} * 2, 4, std::string("\x01\x00\x04\x00", 4));
  writeFile(dir / "eeprom.img", dump);
  // Declared before the key, so it is destroyed after it: the key goes first, while the device
  // still exists.
  const testing::LoopDevice device(dir / "eeprom.img");
  if (device.path().empty()) GTEST_SKIP() << "no loop device can be attached here (it needs root and the loop driver)";
  const OpenedKey key = openKey(device.path().c_str());
  ASSERT_TRUE(key.memory) << key.reason;
  EXPECT_EQ(readOnce(*key.memory, 14), "0:1");
  EXPECT_EQ(readOnce(*key.memory, 15), "0:4");
  // 512 bytes hold cells 0 to 255, so cell 256 starts exactly at the end.
  EXPECT_EQ(readOnce(*key.memory, 256), "4:4242");  // past the end
}

}  // namespace
}  // namespace keyinfo
