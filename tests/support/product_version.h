// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace keyinfo::testing {

// The report's last line, with the product version the build gives keyinfo.
inline const std::string kProductVersionLine = std::string("QUOR Version:    ") + KEYINFO_VERSION + "\n";

}  // namespace keyinfo::testing
