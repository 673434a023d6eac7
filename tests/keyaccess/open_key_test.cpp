#include "keyaccess/open_key.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "support/key_memory_support.h"

#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using testing::writeFile;

using testing::readOnce;

class OpenKeyTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
};

TEST_F(OpenKeyTest, KeyThatCannotBeOpenedSaysWhy) {
  boost::filesystem::create_directory(dir / "folder.key");
  const std::string missing = (dir / "missing").string();
  const std::string missingImage = (dir / "missing.key").string();
  const std::string folder = dir.path().string();
  const std::string folderImage = (dir / "folder.key").string();
  const std::string underFile = (dir / "file" / "x").string();
  writeFile(dir / "file", "");
  const struct {
    const char* path;
    KeyStatus status;
    std::string reason;
  } cases[] = {
      {nullptr, DONGLE_NOT_FOUND, "KEYINFO_KEY is not set"},
      {"", DONGLE_NOT_FOUND, "KEYINFO_KEY is not set"},
      {missing.c_str(), DONGLE_NOT_FOUND, missing + ": no such file"},
      {missingImage.c_str(), DONGLE_NOT_FOUND, missingImage + ": no such file"},
      {underFile.c_str(), DONGLE_NOT_FOUND, underFile + ": no such file"},
      {folder.c_str(), DONGLE_ACCESS_DENIED, folder + ": is a directory"},
      {folderImage.c_str(), DONGLE_ACCESS_DENIED, folderImage + ": is a directory"},
  };
  for (const auto& c : cases) {
    const OpenedKey key = openKey(c.path);
    EXPECT_FALSE(key.memory) << c.reason;
    EXPECT_EQ(key.status, c.status) << c.reason;
    EXPECT_EQ(key.reason, c.reason);
  }
}

TEST_F(OpenKeyTest, PathEndingInDotKeyIsAKeyImage) {
  writeFile(dir / "good.key", "14 1\n15 4 fail 1 5\n");
  writeFile(dir / "bad.key", "14 1\n15\n");
  const OpenedKey good = openKey((dir / "good.key").c_str());
  ASSERT_TRUE(good.memory) << good.reason;
  EXPECT_EQ(readOnce(*good.memory, 14), "0:1");
  EXPECT_EQ(readOnce(*good.memory, 15), "5:4242");
  EXPECT_EQ(readOnce(*good.memory, 15), "0:4");

  const OpenedKey bad = openKey((dir / "bad.key").c_str());
  EXPECT_EQ(bad.status, DONGLE_IMAGE_INVALID);
  EXPECT_EQ(bad.reason, (dir / "bad.key").string() +
                            ":2: expected \"CELL VALUE\" or \"CELL VALUE fail COUNT STATUS\"");
}

TEST_F(OpenKeyTest, ImageListingEveryCellOpens) {
  std::string image;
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
  writeFile(dir / "eeprom", std::string("\x02\x00\x03\x00", 4));
  EXPECT_EQ(readOnce(*key.memory, 0), "0:2");
  EXPECT_EQ(readOnce(*key.memory, 1), "0:3");
}

TEST_F(OpenKeyTest, RawMemoryOnRealDevices) {
  const OpenedKey zeros = openKey("/dev/zero");
  ASSERT_TRUE(zeros.memory) << zeros.reason;
  EXPECT_EQ(readOnce(*zeros.memory, 65535), "0:0");

  // Offset 0 of the process's own memory is never mapped: the read fails with EIO.
  const OpenedKey unmapped = openKey("/proc/self/mem");
  ASSERT_TRUE(unmapped.memory) << unmapped.reason;
  EXPECT_EQ(readOnce(*unmapped.memory, 0), "5:4242");
}

}  // namespace
}  // namespace keyinfo
