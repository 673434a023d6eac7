// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "oplog/log_calls.h"

namespace keyinfo {

// The walk examines at most kMaxExaminedLines lines, and at most
// kMaxLineBytes bytes of each (recoverLastNumber below).
constexpr int kMaxExaminedLines = 21;
constexpr std::uint64_t kMaxLineBytes = 99;

// How the tail of the log is read: backwards, one block at a time. The first
// block runs from the last multiple of firstBlockBytes to the end, so that
// crossing an ordinary entry takes at most two reads; each block before it is
// twice as long as the one after, up to largestBlockBytes, so that a long
// line is crossed at memory speed. largestBlockBytes is firstBlockBytes times
// a power of two.
struct TailReading {
  std::size_t firstBlockBytes = std::size_t{4} * 1024;
  std::size_t largestBlockBytes = std::size_t{64} * 1024;
};

// Where the next entry goes, as the end of the log shows it.
struct AppendPoint {
  std::uint32_t lastNumber = 0;  // as recoverLastNumber finds it
  bool needsLineEnd = false;     // the last byte was read and is not LF
  bool endsInData = false;       // the last byte was read and is not NUL: no hole, its block holds data
};

// The append point after the first `size` bytes of the log open on `fd`,
// from one walk over its tail (pread, and lseek to pass over a hole);
// nothing when a read fails (an I/O error), for then the last number
// cannot be told. A file cut short gives what it still holds.
std::optional<AppendPoint> findAppendPoint(const LogCalls& calls, int fd, std::uint64_t size,
                                           const TailReading& reading = {});

// The number of the last entry among the first `size` bytes of the log open
// on `fd`. Walks back from the end over at most 21 lines, crossing every byte
// of each, and reads at most 99 bytes of each line; a longer line that is not
// an entry line ends the walk. Returns 0 when no entry line is found, when
// its number does not convert, or on any read failure. The first line of the
// log, and an unterminated last line, are never examined.
std::uint32_t recoverLastNumber(const LogCalls& calls, int fd, std::uint64_t size, const TailReading& reading = {});

}  // namespace keyinfo
