#pragma once

#include <cstddef>
#include <cstdint>

#include "positioned_read.h"

namespace keyinfo {

// How the tail of the log is read: backwards, one block at a time, each
// block aligned to a multiple of its size, so that crossing an ordinary
// entry takes at most two reads.
struct TailReading {
  std::size_t blockBytes = 64 * 1024;
  PositionedRead read = ::pread;
};

// The number of the last entry among the first `size` bytes of the log open
// on `fd`. Walks back from the end over at most 21 lines, crossing every byte
// of each, and reads at most 99 bytes of each line; a longer line that is not
// an entry line ends the walk. Returns 0 when no entry line is found, when
// its number does not convert, or on any read failure. The first line of the
// log, and an unterminated last line, are never examined.
std::uint32_t recoverLastNumber(int fd, std::uint64_t size, const TailReading& reading = {});

}  // namespace keyinfo
