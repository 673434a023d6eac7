// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/operation_log.h"

#include <cerrno>
#include <locale>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "file_descriptor.h"
#include "oplog/last_number.h"

namespace keyinfo {
namespace {

namespace fs = boost::filesystem;

// Blocks beyond the data that a file system may need to reach a file's new
// blocks: ext2's single, double and triple indirect blocks.
constexpr std::uint64_t kIndexBlocks = 3;

// Serializes appends within the process; never destroyed, so it outlives
// every thread that may still append while the process ends.
boost::mutex& processLogLock() {
  static auto* lock = new boost::mutex;
  return *lock;
}

std::string toAscii(const std::wstring& text) {
  std::string narrow(text.size(), '\0');
  std::use_facet<std::ctype<wchar_t>>(std::locale::classic())
      .narrow(text.data(), text.data() + text.size(), '?', &narrow[0]);
  return narrow;
}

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

// Makes room for `count` more bytes after the `size` bytes of the log, or
// says there is none: the file-size limit must leave room for them, and the
// file system must reserve it, or show it free where it reserves nothing.
// Reserving keeps the size, which an append-only file allows too, and
// leaves a write no way to fall short for want of room.
bool reserveRoomFor(int fd, std::uint64_t size, std::size_t count, const ReserveCall& reserve) {
  if (!withinFileSizeLimit(size, count)) return false;
  const int error = reserve(fd, size, count);
  if (error == 0) return true;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return false;
  return fitsInFreeBlocks(fd, count);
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

// Writes `text` at the end of a log that was `sizeBefore` bytes long, whole
// or not at all; true when it was written whole.
bool writeWhole(int fd, std::uint64_t sizeBefore, const std::string& text, const WriteCall& write) {
  const std::size_t written = writeFully(write, fd, text.data(), text.size()).bytes;
  if (written == text.size()) return true;
  cutBack(fd, sizeBefore, written);
  return false;
}

// Makes the names in `folder` durable. ext4, vfat and XFS write a new name
// with the file's own flush, but POSIX does not promise so, and some file
// systems (ext2's own driver) write it only with the folder. fsync needs
// the folder open for reading.
void flushFolder(const FileDescriptor& folder, const FlushCall& flush) {
  const FileDescriptor readable(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.isOpen()) static_cast<void>(flush(readable.get()));  // the log swallows its failures
}

}  // namespace

int reserveSpace(int fd, std::uint64_t offset, std::size_t count) {
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(count)) == 0 ? 0 : errno;
}

OperationLog::OperationLog(fs::path path, LocalClock localTime) : path_(std::move(path)) {
  seams_.localTime = std::move(localTime);
}

OperationLog::OperationLog(fs::path path, LogSeams seams) : path_(std::move(path)), seams_(std::move(seams)) {}

void OperationLog::appendEntry(std::wstring_view operation, KeyStatus status, std::wstring_view detail) const noexcept {
  try {
    // The local time comes first: loading the time zone may be slow, and
    // must not be so while holding the log.
    const boost::posix_time::ptime localTime = seams_.localTime();
    const LockedLog log =
        writeUnderLock(OperationEntry{0, std::wstring(operation), status, std::wstring(detail), localTime});
    if (!log.file.isOpen()) return;
    // On the disk before keyinfo goes on: a board loses power when its plug
    // is pulled. The flush also carries any earlier run's entry that its own
    // flush has not yet carried.
    static_cast<void>(seams_.flush(log.file.get()));
    // The first entry's run makes the log's name durable too, whoever made
    // the file, so that no ended run's entry depends on another run's sync.
    if (log.size == 0) flushFolder(log.folder, seams_.flushFolder);
  } catch (...) {
    // The log never reports its own failures, running out of memory
    // included: the entry is lost, and the caller carries on.
  }
}

LockedLog OperationLog::writeUnderLock(OperationEntry entry) const {
  const boost::lock_guard<boost::mutex> guard(processLogLock());
  LockedLog log = openLockedLog(path_, seams_.patience, seams_.lock);
  if (!log.file.isOpen()) return {};
  const AppendPoint point = findAppendPoint(log.file.get(), log.size);
  entry.number = point.lastNumber + 1;
  // One write: an LF to end a last line added without one, then the entry.
  const std::string text = (point.needsLineEnd ? "\n" : "") + toAscii(formatEntry(entry));
  if (!reserveRoomFor(log.file.get(), log.size, text.size(), seams_.reserve) ||
      !writeWhole(log.file.get(), log.size, text, seams_.write)) {
    return {};
  }
  // A flush may take as long as the disk likes (an SD card: a tenth of a
  // second and more); no other run need wait for it.
  static_cast<void>(::flock(log.file.get(), LOCK_UN));
  return log;
}

}  // namespace keyinfo
