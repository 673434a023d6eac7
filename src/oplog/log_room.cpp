// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/log_room.h"

#include <cerrno>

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

bool withinFileSizeLimit(std::uint64_t size, std::size_t count) {
  rlimit fileSize{};
  return ::getrlimit(RLIMIT_FSIZE, &fileSize) != 0 || fileSize.rlim_cur == RLIM_INFINITY ||
         size + count <= fileSize.rlim_cur;
}

// For a file system that reserves nothing (ext2, ext3): whether its free
// blocks hold `count` more bytes, counted cautiously: the blocks the bytes
// fill on their own, whatever room the file's last block has left, and the
// index blocks a new block may need. Root may use the blocks kept for it.
// True when the file system cannot tell.
bool fitsInFreeBlocks(int fd, std::size_t count) {
  struct statvfs space = {};
  if (::fstatvfs(fd, &space) != 0 || space.f_frsize == 0) return true;
  const std::uint64_t needed = (count + space.f_frsize - 1) / space.f_frsize + kIndexBlocks;
  return needed <= (::geteuid() == 0 ? space.f_bfree : space.f_bavail);
}

// The last resort for a write that fell short all the same: cuts the log
// back to its length before the write; but only while it holds nothing
// beyond what this write added, so that an append made without the file lock
// never cuts another run's entry.
void cutBack(int fd, std::uint64_t sizeBefore, std::size_t written) {
  struct stat log = {};
  if (::fstat(fd, &log) == 0 && static_cast<std::uint64_t>(log.st_size) == sizeBefore + written &&
      ::ftruncate(fd, static_cast<off_t>(sizeBefore)) != 0) {
    // The part stays: a file that can neither take the entry nor be cut leaves nothing more to try.
  }
}

}  // namespace

int reserveSpace(int fd, std::uint64_t offset, std::size_t count) {
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(count)) == 0 ? 0 : errno;
}

bool reserveRoomFor(int fd, std::uint64_t size, std::size_t count, const ReserveCall& reserve) {
  if (!withinFileSizeLimit(size, count)) return false;
  const int error = reserve(fd, size, count);
  if (error == 0) return true;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return false;
  return fitsInFreeBlocks(fd, count);
}

bool writeWhole(int fd, std::uint64_t sizeBefore, const std::string& text, const WriteCall& write) {
  const std::size_t written = writeFully(write, fd, text.data(), text.size()).bytes;
  if (written == text.size()) return true;
  cutBack(fd, sizeBefore, written);
  return false;
}

}  // namespace keyinfo
