// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

namespace keyinfo {

// The last `width` hexadecimal digits of `value`, uppercase and zero-filled:
// hexDigits(0xAB, 4) gives "00AB".
inline std::string hexDigits(unsigned value, std::size_t width) {
  std::string digits(width, '0');
  for (std::size_t i = width; i > 0; --i, value >>= 4) digits[i - 1] = "0123456789ABCDEF"[value & 0xFU];
  return digits;
}

}  // namespace keyinfo
