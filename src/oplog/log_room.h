// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "oplog/entry_outcome.h"
#include "oplog/log_calls.h"

namespace keyinfo {

// What runs that write without the file lock may add to the log between
// one's look at its end and its write: their entries, a few hundred bytes
// each, for thousands of runs writing in the same instant. Reserved beyond
// the end, it stays reserved (a file system keeps what was reserved past
// the end), but only once a run wrote without the lock.
constexpr std::size_t kUnlockedHeadroom = std::size_t{1} << 20;

// Makes room for `count` bytes at the end of the log open on `fd` to append,
// and `headroom` beyond them for what others may write ahead of them, or
// says there is none: the file-size limit must leave room for the entry,
// and the file system must reserve the room from the end as it stands once
// reserved (a reservation keeps the size, which an append-only file allows
// too), or, where it reserves nothing (ext2, ext3), show the blocks free
// that anyone may use. Where the log still ends at `dataEnd`, which is
// known to follow data, the rest of its last block is its own already, and
// only the room past it is reserved. Nothing when the room is there, else
// why not (ENOSPC, EDQUOT, EFBIG).
WhyNot reserveRoomFor(const LogCalls& calls, int fd, std::size_t count, std::size_t headroom,
                      std::optional<std::uint64_t> dataEnd);

// Appends `text` to the log open on `fd` to append, whole
// or not at all: a write that falls short all the same is cut back where
// it landed, unless another run's bytes follow it. Nothing when it was
// written whole, else why not: the write's errno, or Refusal::WriteStoppedShort.
WhyNot writeWhole(const LogCalls& calls, int fd, const std::string& text);

}  // namespace keyinfo
