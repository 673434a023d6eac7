// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <locale>
#include <string>
#include <string_view>

namespace keyinfo {

// Wide text as ASCII, through the classic locale's narrowing: every
// character outside ASCII becomes '?'.
inline std::string toAscii(std::wstring_view text) {
  std::string narrow(text.size(), '\0');
  std::use_facet<std::ctype<wchar_t>>(std::locale::classic())
      .narrow(text.data(), text.data() + text.size(), '?', narrow.data());
  return narrow;
}

}  // namespace keyinfo
