// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/log_room.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace keyinfo {
namespace {

// Blocks beyond the data that a file system may need to reach a file's new
// blocks: ext2's single, double and triple indirect blocks.
constexpr std::uint64_t kIndexBlocks = 3;

// How often the end may move under a reservation by more than it allows
// before the room counts as not there: each move is other runs' entries.
constexpr int kReservationTries = 8;

std::optional<std::uint64_t> endOf(const LogCalls& calls, int fd) {
  struct stat log = {};
  if (calls.fstat(fd, &log) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(log.st_size);
}

bool withinFileSizeLimit(const LogCalls& calls, std::uint64_t end, std::size_t count) {
  rlimit fileSize{};
  return calls.getrlimit(RLIMIT_FSIZE, &fileSize) != 0 || fileSize.rlim_cur == RLIM_INFINITY ||
         end + count <= fileSize.rlim_cur;
}

// For a file system that reserves nothing (ext2, ext3): whether its free
// blocks hold `count` more bytes, counted cautiously: the blocks the bytes
// fill on their own, whatever room the file's last block has left, and the
// index blocks a new block may need. Only the blocks anyone may use count:
// whether the caller may use those kept for root is the file system's to
// say (a container's root may not), and it says so only in the write.
// True when the file system cannot tell.
bool fitsInFreeBlocks(const LogCalls& calls, int fd, std::size_t count) {
  struct statvfs space = {};
  if (calls.fstatvfs(fd, &space) != 0 || space.f_frsize == 0) return true;
  const std::uint64_t needed = (count + space.f_frsize - 1) / space.f_frsize + kIndexBlocks;
  return needed <= space.f_bavail;
}

// Reserves `count` bytes of disk from `offset`, keeping the file's size
// (which an append-only file allows): 0, or the errno.
int reserve(const LogCalls& calls, int fd, std::uint64_t offset, std::size_t count) {
  return calls.fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(count)) == 0 ? 0
                                                                                                              : errno;
}

// Where the room to reserve for bytes from `end` starts, where the log's
// last byte is known to be data (`end` is `dataEnd`): past its last block, which is the log's already and
// needs none (a file system that reserves may flush the range it is asked
// for: btrfs writes out the log's last page, while the lock is held). The
// block is the file system's fundamental one where it says one of 512
// bytes to 4 KiB; where it says more (a network file system's transfer
// size), the room starts at the end.
std::uint64_t roomStart(const LogCalls& calls, int fd, std::uint64_t end, std::optional<std::uint64_t> dataEnd) {
  struct statvfs space = {};
  if (end != dataEnd || end == 0 || calls.fstatvfs(fd, &space) != 0) return end;
  const std::uint64_t block = space.f_frsize;
  if (block < 512 || block > 4096 || (block & (block - 1)) != 0) return end;
  return (end + block - 1) / block * block;
}

// For a reservation of `count` bytes that failed with `error`: that error
// where it says there is no room; else, as on a file system that reserves
// nothing (ext2, ext3), 0 where its free blocks hold the bytes, ENOSPC
// where they do not.
int withoutReservation(const LogCalls& calls, int fd, std::size_t count, int error) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return error;
  return fitsInFreeBlocks(calls, fd, count) ? 0 : ENOSPC;
}

// Reserves `count` bytes and `headroom` beyond them from the end, again
// while the end moved under the reservation by more than half the headroom
// (other runs' entries): the write finds the end no further on than the
// reservation holds room for. An end that moved at all shows runs writing
// without the lock, which may write ahead of this one too: the next try
// asks for the headroom of a run without the lock. 0 when there is room;
// else the errno of the reservation (as withoutReservation says) or of the
// end's fstat, EFBIG past the file-size limit, ENOSPC where the end keeps
// moving.
int reserveFromTheEnd(const LogCalls& calls, int fd, std::size_t count, std::size_t headroom,
                      std::optional<std::uint64_t> dataEnd) {
  for (int tries = 0; tries < kReservationTries; ++tries) {
    const std::optional<std::uint64_t> end = endOf(calls, fd);
    if (!end) return errno;
    if (!withinFileSizeLimit(calls, *end, count + headroom)) return EFBIG;
    const std::uint64_t from = roomStart(calls, fd, *end, dataEnd), to = *end + count + headroom;
    if (const int error = from < to ? reserve(calls, fd, from, static_cast<std::size_t>(to - from)) : 0) {
      return withoutReservation(calls, fd, count + headroom, error);
    }
    const std::optional<std::uint64_t> endAfter = endOf(calls, fd);
    if (endAfter && *endAfter >= *end && *endAfter - *end <= headroom / 2) return 0;
    headroom = std::max(headroom, kUnlockedHeadroom);
  }
  return ENOSPC;
}

// The last resort for a write that fell short all the same: cuts the log
// back to where the write's `written` bytes landed, which the file offset
// of an appending descriptor tells; but only while nothing follows them,
// so that an append made without the file lock never cuts another run's
// entry.
void cutBack(const LogCalls& calls, int fd, std::size_t written) {
  const off_t landedEnd = calls.lseek(fd, 0, SEEK_CUR);
  if (landedEnd < 0 || endOf(calls, fd) != static_cast<std::uint64_t>(landedEnd) ||
      calls.ftruncate(fd, landedEnd - static_cast<off_t>(written)) != 0) {
    // The part stays: a file that can neither take the entry nor be cut leaves nothing more to try.
  }
}

}  // namespace

WhyNot reserveRoomFor(const LogCalls& calls, int fd, std::size_t count, std::size_t headroom,
                      std::optional<std::uint64_t> dataEnd) {
  const int error = reserveFromTheEnd(calls, fd, count, headroom, dataEnd);
  if (error == 0) return std::nullopt;
  return callFailed(error);
}

WhyNot writeWhole(const LogCalls& calls, int fd, const std::string& text) {
  const Transfer written = writeFully(calls.write, fd, text.data(), text.size());
  if (written.bytes == text.size()) return std::nullopt;
  if (written.bytes > 0) cutBack(calls, fd, written.bytes);
  return written.error != 0 ? callFailed(written.error) : WhyNotWritten{Refusal::WriteStoppedShort};
}

}  // namespace keyinfo
