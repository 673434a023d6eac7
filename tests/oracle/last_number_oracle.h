// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace keyinfo::testing {

// An independent, deliberately plain statement of how the log finds the
// number of its last entry, over the log's bytes held in memory. Tests and
// fuzzers compare the log's own recovery with it.
std::uint32_t oracleLastNumber(const std::string& log);

}  // namespace keyinfo::testing
