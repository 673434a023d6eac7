// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "key_memory.h"
#include "keyaccess/opened_key.h"

namespace keyinfo {

// An emulated key described by a text image: "CELL VALUE" or
// "CELL VALUE fail COUNT STATUS" a line, where the first COUNT reads of the
// cell (or all, for "always") fail with STATUS. Cells not listed read as 0.
class KeyImage final : public KeyMemory {
 public:
  struct Cell {
    std::uint16_t value = 0;
    std::uint32_t failuresLeft = 0;
    bool alwaysFails = false;
    KeyStatus failureStatus = SUCCESS;
  };

  // Cell N of the key is cells[N]; cells past the end read as 0.
  explicit KeyImage(std::vector<Cell> cells);
  KeyStatus readWord(std::uint16_t cell, std::uint16_t& value) override;

 private:
  std::vector<Cell> cells_;
};

// Parses the text of a key image read from `fileName`. Fails with
// DONGLE_IMAGE_INVALID and the reason "FILE:LINE: what is wrong".
OpenedKey parseKeyImage(std::string_view text, const std::string& fileName);

}  // namespace keyinfo
