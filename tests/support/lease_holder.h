// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "support/holding_process.h"

namespace keyinfo::testing {

// Another process holding a lease on a file, as a file server's oplocks or
// an indexer take one: a read lease, which an open for writing breaks, or a
// write lease, which any open breaks. When the kernel asks it to let go, it
// lets go and ends, or never lets go, as a holder that hangs; either way it
// ends when let go (end(), or destruction), and after a minute at most.
class LeaseHolder : public HoldingProcess {
 public:
  enum class LetsGo { WhenAsked, Never };
  enum class Lease { Read, Write };

  explicit LeaseHolder(const std::string& path, LetsGo letsGo = LetsGo::WhenAsked, Lease lease = Lease::Read);

  // Waits for the holder to end; whether it ended because it was asked to let go.
  bool endedAskedToLetGo();
};

}  // namespace keyinfo::testing
