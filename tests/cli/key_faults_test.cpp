// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// Every way a key can fail to open looks the same to the user: one line
// naming the path and what is wrong, a "DONGLE OPEN" entry, the report with
// only the product version, exit status 1; and none of them blocks.
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "cli/keyinfo_runner.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

namespace fs = boost::filesystem;
using testing::entry;
using testing::Outcome;
using testing::writeFile;

// The largest key image keyinfo reads: 16 MiB.
constexpr std::size_t kMaxImageBytes = std::size_t{16} * 1024 * 1024;

// A valid image of exactly `bytes` bytes: one cell, then comment lines.
std::string imageOfSize(std::size_t bytes) {
  std::string image = "14 1\n";
  const std::string comment = "# " + std::string(1021, 'x') + "\n";  // 1 KiB a line
  while (image.size() + comment.size() <= bytes) image += comment;
  image += "#" + std::string(bytes - image.size() - 1, 'y');
  return image;
}

struct KeyFault {
  const char* name;
  std::function<std::optional<std::string>(const fs::path& keys)> arrange;  // gives KEYINFO_KEY
  std::function<void()> beforeStart;
  std::string reason;  // after "Failed to open dongle: ", with KEYS for the keys folder
  const char* status;
};

class KeyFaultTest : public testing::UnprivilegedCliTest {};

TEST_F(KeyFaultTest, EveryOpenFailureLooksTheSame) {
  const fs::path keys = programs.path();
  const auto at = [keys](const std::string& name) { return (keys / name).string(); };
  // Readable only by its owner, root when the tests run as root.
  const auto unreadable = [at](const std::string& name) {
    writeFile(at(name), "14 1\n");
    fs::permissions(at(name), ::geteuid() == 0 ? fs::perms::owner_read : fs::perms::no_perms);
    return at(name);
  };
  const KeyFault cases[] = {
      {"no key named", [](const fs::path&) { return std::nullopt; }, {}, "KEYINFO_KEY is not set", "DONGLE_NOT_FOUND"},
      {"nothing there",
       [at](const fs::path&) { return at("missing"); },
       {},
       "KEYS/missing: no such file",
       "DONGLE_NOT_FOUND"},
      {"an invalid image",
       [this](const fs::path&) { return reachableCopy(testing::fixture("broken.key")); },
       {},
       "KEYS/broken.key:3: value is not a number from 0 to 65535 (decimal or 0x hexadecimal)",
       "DONGLE_IMAGE_INVALID"},
      {"an image that may not be read",
       [unreadable](const fs::path&) { return unreadable("secret.key"); },
       {},
       "KEYS/secret.key: permission denied",
       "DONGLE_ACCESS_DENIED"},
      {"raw memory that may not be read",
       [unreadable](const fs::path&) { return unreadable("eeprom"); },
       {},
       "KEYS/eeprom: permission denied",
       "DONGLE_ACCESS_DENIED"},
      {"an image one byte over the limit",
       [at](const fs::path&) {
         writeFile(at("huge.key"), imageOfSize(kMaxImageBytes + 1));
         return at("huge.key");
       },
       {},
       "KEYS/huge.key: too large for a key image",
       "DONGLE_IMAGE_INVALID"},
      {"a directory",
       [](const fs::path& folder) { return folder.string(); },
       {},
       "KEYS: is a directory",
       "DONGLE_WRONG_FILE_TYPE"},
      {"a FIFO as an image",
       [at](const fs::path&) {
         ::mkfifo(at("fifo.key").c_str(), 0666);
         return at("fifo.key");
       },
       {},
       "KEYS/fifo.key: is a FIFO",
       "DONGLE_WRONG_FILE_TYPE"},
      {"a FIFO as raw memory",
       [at](const fs::path&) {
         ::mkfifo(at("fifo").c_str(), 0666);
         return at("fifo");
       },
       {},
       "KEYS/fifo: is a FIFO",
       "DONGLE_WRONG_FILE_TYPE"},
      {"a socket",
       [at](const fs::path&) {
         EXPECT_TRUE(testing::makeUnixSocket(at("socket")));
         return at("socket");
       },
       {},
       "KEYS/socket: is a socket",
       "DONGLE_WRONG_FILE_TYPE"},
      {"a device named as an image",
       [at](const fs::path&) {
         fs::create_symlink("/dev/zero", at("zero.key"));
         return at("zero.key");
       },
       {},
       "KEYS/zero.key: is a character device",
       "DONGLE_WRONG_FILE_TYPE"},
      {"a device that is not there: the terminal of a run without one", [](const fs::path&) { return "/dev/tty"; },
       [] { ::setsid(); }, "/dev/tty: no such device or address", "DONGLE_NOT_FOUND"},
  };
  for (const KeyFault& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(work / "kvt_log");
    const std::optional<std::string> key = c.arrange(keys);
    const Outcome result = run(key, {}, c.beforeStart);
    std::string reason = c.reason;
    if (reason.compare(0, 4, "KEYS") == 0) reason.replace(0, 4, keys.string());
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, testing::kOnlyProductVersion);
    EXPECT_EQ(result.err, "Failed to open dongle: " + reason + ".\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(log(), entry(1, "DONGLE OPEN", c.status, "Opening dongle failed."));
  }
}

TEST_F(KeyFaultTest, ImageOfExactlyTheLimitOpens) {
  writeFile(programs / "large.key", imageOfSize(kMaxImageBytes));
  ASSERT_EQ(fs::file_size(programs / "large.key"), kMaxImageBytes);
  const Outcome result = run((programs / "large.key").string());
  EXPECT_EQ(result.err, "Failed to query end date.\n");  // only the version is listed: 1.0 and no date
  EXPECT_EQ(result.exitStatus, 0);
}

}  // namespace
}  // namespace keyinfo
