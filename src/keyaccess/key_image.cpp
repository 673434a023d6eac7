// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "keyaccess/key_image.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/hex_digits.h"

namespace keyinfo {
namespace {

constexpr std::uint32_t kMaxWord = 65535;
constexpr std::uint32_t kMaxFailureCount = 4294967295U;
constexpr std::uint32_t kMaxInjectedStatus = 999;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // UTF-8, as some editors start a file

// Digits only, no sign, no more than `max`.
std::optional<std::uint32_t> parseNumber(std::string_view text, unsigned base, std::uint32_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : text) {
    unsigned digit = base;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    if (digit >= base) return std::nullopt;
    number = number * base + digit;
    if (number > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

std::optional<std::uint32_t> parseWordValue(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return parseNumber(text.substr(2), 16, kMaxWord);
  }
  return parseNumber(text, 10, kMaxWord);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Says what is wrong with the first byte of `content` that has no place in
// an image: a control character other than tab, or a byte that is not ASCII.
std::string strayByte(std::string_view content) {
  for (const char c : content) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || (byte < 0x20 && c != '\t') || byte == 0x7F) {
      const std::string hex = "0x" + hexDigits(byte, 2);
      return byte >= 0x80 ? "stray byte " + hex + ", not ASCII" : "stray control character " + hex;
    }
  }
  return {};
}

// The next line of `text`, which it consumes, without its LF; a CR before
// that LF goes too, as a Windows editor writes it.
std::string_view takeLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The fields of a line's content (the line without its comment). Reuses
// `fields`, so that a long image costs no allocation a line.
void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t position = 0;
  while (position < line.size()) {
    while (position < line.size() && isBlank(line[position])) ++position;
    const std::size_t start = position;
    while (position < line.size() && !isBlank(line[position])) ++position;
    if (position > start) fields.push_back(line.substr(start, position - start));
  }
}

struct ParsedLine {
  std::uint16_t cellNumber = 0;
  KeyImage::Cell cell;
};

// Parses the fields of one non-blank line; on failure, says what is wrong.
std::optional<ParsedLine> parseLine(const std::vector<std::string_view>& fields, std::string& problem) {
  if (fields.size() != 2 && fields.size() != 5) {
    problem = "expected \"CELL VALUE\" or \"CELL VALUE fail COUNT STATUS\"";
    return std::nullopt;
  }
  const auto cellNumber = parseNumber(fields[0], 10, kMaxWord);
  const auto value = parseWordValue(fields[1]);
  if (!cellNumber) problem = "cell is not a decimal number from 0 to 65535";
  else if (!value) problem = "value is not a number from 0 to 65535 (decimal or 0x hexadecimal)";
  if (!cellNumber || !value) return std::nullopt;
  ParsedLine parsed;
  parsed.cellNumber = static_cast<std::uint16_t>(*cellNumber);
  parsed.cell.value = static_cast<std::uint16_t>(*value);
  if (fields.size() == 2) return parsed;

  const bool always = fields[3] == "always";
  const auto count = always ? std::optional<std::uint32_t>(0) : parseNumber(fields[3], 10, kMaxFailureCount);
  const auto status = parseNumber(fields[4], 10, kMaxInjectedStatus);
  if (fields[2] != "fail") {
    problem = "unknown word where \"fail\" was expected";
  } else if (!count || (!always && *count == 0)) {
    problem = "fail count is not a positive decimal number or \"always\"";
  } else if (!status || *status == 0) {
    problem = "fail status is not a decimal number from 1 to 999";
  } else {
    parsed.cell.alwaysFails = always;
    parsed.cell.failuresLeft = *count;
    parsed.cell.failureStatus = static_cast<KeyStatus>(*status);
    return parsed;
  }
  return std::nullopt;
}

OpenedKey invalidImage(const std::string& fileName, std::size_t lineNumber, const std::string& problem) {
  return OpenedKey{nullptr, DONGLE_IMAGE_INVALID, fileName + ":" + std::to_string(lineNumber) + ": " + problem};
}

}  // namespace

KeyImage::KeyImage(std::vector<Cell> cells) : cells_(std::move(cells)) {}

KeyStatus KeyImage::readWord(std::uint16_t cell, std::uint16_t& value) {
  if (cell >= cells_.size()) {
    value = 0;
    return SUCCESS;
  }
  Cell& stored = cells_[cell];
  if (stored.alwaysFails) return stored.failureStatus;
  if (stored.failuresLeft > 0) {
    --stored.failuresLeft;
    return stored.failureStatus;
  }
  value = stored.value;
  return SUCCESS;
}

OpenedKey parseKeyImage(std::string_view text, const std::string& fileName) {
  // Indexed by cell number, up to the highest cell listed: no hashing, even
  // for an image that lists all 65,536 cells.
  std::vector<KeyImage::Cell> cells;
  std::vector<std::size_t> lineOfCell;  // 0: not listed yet
  std::vector<std::string_view> fields;
  std::size_t lineNumber = 0;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  while (!text.empty()) {
    const std::string_view line = takeLine(text);
    const std::string_view content = line.substr(0, line.find('#'));
    ++lineNumber;
    std::string problem = strayByte(content);
    if (!problem.empty()) return invalidImage(fileName, lineNumber, problem);
    splitFields(content, fields);
    if (fields.empty()) continue;
    const std::optional<ParsedLine> parsed = parseLine(fields, problem);
    if (!parsed) return invalidImage(fileName, lineNumber, problem);
    if (parsed->cellNumber >= cells.size()) {
      cells.resize(parsed->cellNumber + 1U);
      lineOfCell.resize(parsed->cellNumber + 1U, 0);
    }
    std::size_t& listedOn = lineOfCell[parsed->cellNumber];
    if (listedOn != 0) {
      return invalidImage(
          fileName, lineNumber,
          "cell " + std::to_string(parsed->cellNumber) + " is already listed on line " + std::to_string(listedOn));
    }
    listedOn = lineNumber;
    cells[parsed->cellNumber] = parsed->cell;
  }
  return OpenedKey{std::make_unique<KeyImage>(std::move(cells)), SUCCESS, {}};
}

}  // namespace keyinfo
