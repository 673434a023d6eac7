// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "key_memory.h"

namespace keyinfo::testing {

// Key memory in a map, for every test that needs a key: words by cell (an
// unlisted cell reads as 0), a script of failures per cell, cells whose read
// runs out of memory, and a record of every cell asked for.
class FakeKeyMemory final : public KeyMemory {
 public:
  std::map<std::uint16_t, std::uint16_t> words;
  std::map<std::uint16_t, std::deque<KeyStatus>> failures;  // the next reads of a cell fail with these
  std::set<std::uint16_t> outOfMemoryCells;
  std::vector<std::uint16_t> calls;

  // The next `count` reads of `cell` fail with `status`.
  void fail(std::uint16_t cell, int count, KeyStatus status) {
    for (int i = 0; i < count; ++i) failures[cell].push_back(status);
  }

  KeyStatus readWord(std::uint16_t cell, std::uint16_t& value) override {
    calls.push_back(cell);
    if (outOfMemoryCells.count(cell) != 0) throw std::bad_alloc();
    std::deque<KeyStatus>& script = failures[cell];
    if (!script.empty()) {
      const KeyStatus status = script.front();
      script.pop_front();
      return status;
    }
    value = words[cell];
    return SUCCESS;
  }
};

// The demo key's values: identifier 0x0C2F, version 1.4, end date 31 March
// 2016, code words 0xAB and 0xC3, diagnostic date 4 July 2015.
inline FakeKeyMemory demoKey() {
  FakeKeyMemory key;
  key.words = {{0, 0x0C2F}, {14, 1}, {15, 4}, {32, 331}, {33, 2016}, {40, 0xAB}, {41, 0xC3}, {52, 704}, {53, 2015}};
  return key;
}

// The demo key with an end date of 29 February 2015, which does not exist,
// as examples/end_date_not_a_date.key holds it: a run of it logs one entry.
inline FakeKeyMemory endDateNotADateKey() {
  FakeKeyMemory key = demoKey();
  key.words[32] = 229;
  key.words[33] = 2015;
  return key;
}

}  // namespace keyinfo::testing
