// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include "keyaccess/opened_key.h"

namespace keyinfo {

// Far beyond any image that lists every cell with comments; keeps a
// misnamed device from being read without end.
constexpr std::size_t kMaxImageBytes = std::size_t{16} * 1024 * 1024;

// The environment variable that names the key.
constexpr const char* kKeyVariable = "KEYINFO_KEY";

// Opens the key at `path` (the value of KEYINFO_KEY, null when it is unset)
// without ever blocking: a path ending in ".key" is a key image and must be
// a regular file; any other path is raw memory, a regular file or a device.
// Fails with DONGLE_NOT_FOUND (no path, or nothing there), a status from
// statusOfError for a system error, DONGLE_WRONG_FILE_TYPE (a directory, a
// FIFO, a socket, or a device named as an image), DONGLE_IMAGE_INVALID, or
// UNKNOWN_EXCEPTION when memory runs out; the reason names the path.
OpenedKey openKey(const char* path);

}  // namespace keyinfo
