// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "key_memory.h"
#include "key_status.h"

namespace keyinfo {

// The outcome of opening a key: its memory, or why it could not be opened.
struct OpenedKey {
  std::unique_ptr<KeyMemory> memory;  // null when the key could not be opened
  KeyStatus status = SUCCESS;         // why not, when it could not
  std::string reason;                 // for the user, e.g. "/dev/x: no such file"
};

}  // namespace keyinfo
