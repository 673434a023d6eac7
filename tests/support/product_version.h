// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace keyinfo::testing {

// The report's last line: the product version is 2.2, whatever the package's.
inline const std::string kProductVersionLine = "QUOR Version:    2.2\n";

}  // namespace keyinfo::testing
