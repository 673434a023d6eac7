// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// Fuzzing of the key image parser: any text either opens a key that then
// reads without fault, or is refused with a reason naming a line that holds
// something other than blanks and comments; and saved as a Windows editor
// saves it, it means the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keyaccess/key_image.h"

namespace {

constexpr char kFileName[] = "fuzz.key";
constexpr std::uint16_t kReportedCells[] = {0, 14, 15, 32, 33, 40, 41, 52, 53, 65535};

void fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::abort();
}

// Finds line `number` (from 1) of the text; false past its end.
bool lineAt(std::string_view text, unsigned long number, std::string_view& line) {
  for (unsigned long n = 1; n < number; ++n) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + 1);
  }
  line = text.substr(0, text.find('\n'));
  return true;
}

void expectReasonNamesALine(std::string_view text, const std::string& reason) {
  const std::string prefix = std::string(kFileName) + ":";
  if (reason.compare(0, prefix.size(), prefix) != 0) fail("reason without the file name: " + reason);
  char* afterNumber = nullptr;
  const unsigned long number = std::strtoul(reason.c_str() + prefix.size(), &afterNumber, 10);
  std::string_view line;
  if (number == 0 || std::string_view(afterNumber).substr(0, 2) != ": " || !lineAt(text, number, line)) {
    fail("reason that names no line of the image: " + reason);
  }
  const std::string_view content = line.substr(0, line.find('#'));
  if (content.find_first_not_of(" \t") == std::string_view::npos) fail("reason names a blank line: " + reason);
}

void readEveryReportedCell(keyinfo::KeyMemory& memory) {
  for (const std::uint16_t cell : kReportedCells) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      std::uint16_t value = 0;
      if (memory.readWord(cell, value) >= 1000) fail("a key image reported a status of 1000 or more");
    }
  }
}

// What an opened key reads: every reported cell, six times over.
std::string readsOf(keyinfo::KeyMemory& memory) {
  std::string reads;
  for (const std::uint16_t cell : kReportedCells) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      std::uint16_t value = 0;
      reads += std::to_string(memory.readWord(cell, value)) + ":" + std::to_string(value) + " ";
    }
  }
  return reads;
}

// The image as a Windows editor saves it: a byte order mark, CRLF line ends.
std::string savedOnWindows(std::string_view text) {
  std::string windows = "\xEF\xBB\xBF";
  for (const char c : text) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return windows;
}

// Any text that has no CR of its own and no byte order mark means exactly the
// same saved on Windows: the same reads, or the same refusal.
void expectSameOnWindows(std::string_view text, const keyinfo::OpenedKey& key) {
  if (text.find('\r') != std::string_view::npos || text.substr(0, 3) == "\xEF\xBB\xBF") return;
  keyinfo::OpenedKey windows = keyinfo::parseKeyImage(savedOnWindows(text), kFileName);
  if (windows.status != key.status || windows.reason != key.reason) {
    fail("saved on Windows, the image is refused otherwise: " + windows.reason + " against " + key.reason);
  }
  if (key.memory) {
    keyinfo::OpenedKey again = keyinfo::parseKeyImage(text, kFileName);
    if (readsOf(*windows.memory) != readsOf(*again.memory)) fail("saved on Windows, the image reads otherwise");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  keyinfo::OpenedKey key = keyinfo::parseKeyImage(text, kFileName);
  expectSameOnWindows(text, key);
  if (key.status == keyinfo::SUCCESS) {
    if (!key.memory || !key.reason.empty()) fail("an opened key without memory, or with a reason");
    readEveryReportedCell(*key.memory);
    return 0;
  }
  if (key.status != keyinfo::DONGLE_IMAGE_INVALID || key.memory) fail("a refusal with the wrong status");
  expectReasonNamesALine(text, key.reason);
  return 0;
}
