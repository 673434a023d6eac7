// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <boost/filesystem/path.hpp>

namespace keyinfo::testing {

// Whether process `pid` holds a flock on the file at `path`, as the kernel's
// table of locks (/proc/locks) shows it; a lock only waited for is not held.
bool holdsFileLock(pid_t pid, const boost::filesystem::path& path);

}  // namespace keyinfo::testing
