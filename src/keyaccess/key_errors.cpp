// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "keyaccess/key_errors.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace keyinfo {

KeyStatus statusOfError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:  // a USB device unplugged
    case ENXIO: return DONGLE_NOT_FOUND;
    case EACCES:
    case EPERM: return DONGLE_ACCESS_DENIED;
    case ETIMEDOUT: return DONGLE_TIMEOUT;
    default: return DONGLE_READ_ERROR;
  }
}

std::string describeError(int error) {
  if (error == ENOENT || error == ENOTDIR) return "no such file";
  if (error == EAGAIN) return "reading it would block";
  char buffer[256];
  std::string text = ::strerror_r(error, buffer, sizeof buffer);  // GNU's: gives the text, wherever it is
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace keyinfo
