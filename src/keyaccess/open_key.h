#pragma once

#include "keyaccess/opened_key.h"

namespace keyinfo {

// The environment variable that names the key.
constexpr const char* kKeyVariable = "KEYINFO_KEY";

// Opens the key at `path` (the value of KEYINFO_KEY, null when it is unset).
// A path ending in ".key" is a key image, any other path raw memory. Fails
// with DONGLE_NOT_FOUND (no path, or nothing there), DONGLE_ACCESS_DENIED
// (it may not be opened or read) or DONGLE_IMAGE_INVALID.
OpenedKey openKey(const char* path);

}  // namespace keyinfo
