// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace keyinfo::testing {

// Makes a Unix socket at `path` (opening it fails with ENXIO). False on failure.
bool makeUnixSocket(const boost::filesystem::path& path);

// What has arrived at a non-blocking descriptor (a FIFO's read end, a
// terminal's master side): "" when nothing has.
std::string waitingAt(int fd);

}  // namespace keyinfo::testing
