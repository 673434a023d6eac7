// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "full_io.h"

namespace keyinfo {

// Reserves `count` bytes of disk from `offset` of the file open on `fd`,
// keeping its size (fallocate with FALLOC_FL_KEEP_SIZE): 0, or the errno.
using ReserveCall = std::function<int(int fd, std::uint64_t offset, std::size_t count)>;
int reserveSpace(int fd, std::uint64_t offset, std::size_t count);

// Makes room for `count` more bytes after the `size` bytes of the log, or
// says there is none: the file-size limit must leave room for them, and the
// file system must reserve it, or show it free where it reserves nothing.
// Reserving keeps the size, which an append-only file allows too, and
// leaves a write no way to fall short for want of room.
bool reserveRoomFor(int fd, std::uint64_t size, std::size_t count, const ReserveCall& reserve);

// Writes `text` at the end of a log that was `sizeBefore` bytes long, whole
// or not at all; true when it was written whole.
bool writeWhole(int fd, std::uint64_t sizeBefore, const std::string& text, const WriteCall& write);

}  // namespace keyinfo
