// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>

#include <sys/types.h>
#include <unistd.h>

#include "common/platform_types.h"
#include "common/positioned_read.h"

namespace keyinfo {

// write(2), or a stand-in that fails, falls short or waits as a test needs.
using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t count)>;

// What a whole read or write moved before it ended.
struct Transfer {
  std::size_t bytes = 0;  // all that was asked for, unless it ended early
  int error = 0;          // the errno of the call that failed; 0 when none did
};

// Reads `count` bytes at `offset` of `fd` through `read`, call after call;
// a call interrupted by a signal is made again. Ends early at the end of
// the file (error 0) or at a call that fails.
inline Transfer readFully(const PositionedRead& read, int fd, void* buffer, std::size_t count, off_t offset) {
  Transfer done;
  while (done.bytes < count) {
    const ssize_t got =
        read(fd, static_cast<char*>(buffer) + done.bytes, count - done.bytes, offset + static_cast<off_t>(done.bytes));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) done.error = errno;
    if (got <= 0) break;
    done.bytes += static_cast<std::size_t>(got);
  }
  return done;
}

// Writes all `count` bytes of `data` to `fd` through `write`, call after
// call; a call interrupted by a signal is made again. Ends early at a call
// that fails or writes nothing.
inline Transfer writeFully(const WriteCall& write, int fd, const void* data, std::size_t count) {
  Transfer done;
  while (done.bytes < count) {
    const ssize_t put = write(fd, static_cast<const char*>(data) + done.bytes, count - done.bytes);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) done.error = errno;
    if (put <= 0) break;
    done.bytes += static_cast<std::size_t>(put);
  }
  return done;
}

}  // namespace keyinfo
