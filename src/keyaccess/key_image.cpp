#include "keyaccess/key_image.h"

#include <optional>
#include <utility>
#include <vector>

namespace keyinfo {
namespace {

constexpr std::uint32_t kMaxWord = 65535;
constexpr std::uint32_t kMaxFailureCount = 4294967295U;
constexpr std::uint32_t kMaxInjectedStatus = 999;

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

std::vector<std::string_view> splitFields(std::string_view line) {
  line = line.substr(0, line.find('#'));
  std::vector<std::string_view> fields;
  std::size_t start = line.find_first_not_of(" \t");
  while (start != std::string_view::npos) {
    const std::size_t end = line.find_first_of(" \t", start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    start = line.find_first_not_of(" \t", end);
  }
  return fields;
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
  if (fields[2] != "fail") problem = "unknown word where \"fail\" was expected";
  else if (!count || (!always && *count == 0)) problem = "fail count is not a positive decimal number or \"always\"";
  else if (!status || *status == 0) problem = "fail status is not a decimal number from 1 to 999";
  if (!problem.empty()) return std::nullopt;
  parsed.cell.alwaysFails = always;
  parsed.cell.failuresLeft = *count;
  parsed.cell.failureStatus = static_cast<KeyStatus>(*status);
  return parsed;
}

OpenedKey invalidImage(const std::string& fileName, std::size_t lineNumber, const std::string& problem) {
  return OpenedKey{nullptr, DONGLE_IMAGE_INVALID, fileName + ":" + std::to_string(lineNumber) + ": " + problem};
}

}  // namespace

KeyImage::KeyImage(std::unordered_map<std::uint16_t, Cell> cells) : cells_(std::move(cells)) {}

KeyStatus KeyImage::readWord(std::uint16_t cell, std::uint16_t& value) {
  const auto found = cells_.find(cell);
  if (found == cells_.end()) {
    value = 0;
    return SUCCESS;
  }
  Cell& stored = found->second;
  if (stored.alwaysFails) return stored.failureStatus;
  if (stored.failuresLeft > 0) {
    --stored.failuresLeft;
    return stored.failureStatus;
  }
  value = stored.value;
  return SUCCESS;
}

OpenedKey parseKeyImage(std::string_view text, const std::string& fileName) {
  std::unordered_map<std::uint16_t, KeyImage::Cell> cells;
  std::unordered_map<std::uint16_t, std::size_t> lineOfCell;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.empty()) continue;
    std::string problem;
    const std::optional<ParsedLine> parsed = parseLine(fields, problem);
    if (!parsed) return invalidImage(fileName, lineNumber, problem);
    const auto [earlier, isNew] = lineOfCell.emplace(parsed->cellNumber, lineNumber);
    if (!isNew) {
      return invalidImage(fileName, lineNumber,
                          "cell " + std::to_string(parsed->cellNumber) + " is already listed on line " +
                              std::to_string(earlier->second));
    }
    cells.emplace(parsed->cellNumber, parsed->cell);
  }
  return OpenedKey{std::make_unique<KeyImage>(std::move(cells)), SUCCESS, {}};
}

}  // namespace keyinfo
