// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "key_status.h"

namespace keyinfo {

// The key-access status for a system error, the same whether it comes from
// opening the key or from reading a word:
//   ENOENT, ENOTDIR, ENODEV, ENXIO  DONGLE_NOT_FOUND      nothing there, or the device went away
//   EACCES, EPERM                   DONGLE_ACCESS_DENIED
//   ETIMEDOUT                       DONGLE_TIMEOUT
//   any other                       DONGLE_READ_ERROR
KeyStatus statusOfError(int error);

// The error for the user, in lower case: "no such file", "permission denied",
// "reading it would block".
std::string describeError(int error);

}  // namespace keyinfo
