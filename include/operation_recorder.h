// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "key_status.h"

namespace keyinfo {

// Where a failed key operation is recorded: the operation log, or a
// stand-in in tests.
class OperationRecorder {
 public:
  virtual ~OperationRecorder() = default;

  // Records one failed operation: its name ("DONGLE QUERY VERSION"), its
  // status and a detail text, which may be empty. Reports no failure.
  virtual void appendEntry(std::wstring_view operation, KeyStatus status, std::wstring_view detail) const noexcept = 0;
};

}  // namespace keyinfo
