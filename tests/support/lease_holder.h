// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "support/holding_process.h"

namespace keyinfo::testing {

// Another process holding a read lease on a file, as a file server's
// oplocks or an indexer take one. When the kernel asks it to let go (an
// open for writing does), it lets go and ends, or never lets go, as a holder
// that hangs; either way it ends when let go (end(), or destruction), and
// after ten seconds at most.
class LeaseHolder : public HoldingProcess {
 public:
  enum class LetsGo { WhenAsked, Never };

  explicit LeaseHolder(const std::string& path, LetsGo letsGo = LetsGo::WhenAsked);

  // Waits for the holder to end; whether it ended because it was asked to let go.
  bool endedAskedToLetGo();
};

}  // namespace keyinfo::testing
