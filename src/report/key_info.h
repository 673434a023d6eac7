// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "key_types.h"

namespace keyinfo {

// Everything the report shows. Every field starts at zero (the code empty),
// and zero means "not read".
struct KeyInfo {
  std::uint16_t keyId = 0;
  CalendarDate endDate;
  CalendarDate diagnosticDate;
  std::string diagnosticCode;
  VersionNumber keyVersion;
  VersionNumber productVersion;
};

}  // namespace keyinfo
