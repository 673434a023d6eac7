// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>

#include <sys/types.h>
#include <unistd.h>

#include "common/platform_types.h"

namespace keyinfo {

// pread(2), or a stand-in that fails or counts as a test needs: reads up to
// `count` bytes at `offset` of `fd`; returns the bytes read, 0 at the end, or
// -1 with errno set.
using PositionedRead = std::function<ssize_t(int fd, void* buffer, std::size_t count, off_t offset)>;

}  // namespace keyinfo
