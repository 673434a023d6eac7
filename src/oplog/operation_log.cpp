// SPDX-License-Identifier: MIT
#include "oplog/operation_log.h"

#include <cerrno>
#include <cstdint>
#include <locale>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "file_descriptor.h"
#include "oplog/last_number.h"
#include "oplog/operation_entry.h"

namespace keyinfo {
namespace {

namespace fs = boost::filesystem;

// Serializes appends within the process; never destroyed, so it outlives
// every thread that may still append while the process ends.
boost::mutex& processLogLock() {
  static auto* lock = new boost::mutex;
  return *lock;
}

// The log, created when missing, also when it was renamed or removed since
// its status was asked. Non-blocking: should the path be a FIFO by now,
// opening it must not wait for the other end. Readable where permitted; a
// log that may only be written still takes entries, numbered from 1. While
// another process holds a lease on the log, the open fails with EWOULDBLOCK
// and has asked the holder to let go: it is tried again after each pause.
FileDescriptor openLog(const fs::path& path, RetryPauses& pauses) {
  constexpr int kFlags = O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  while (true) {
    int fd = ::open(path.c_str(), O_RDWR | kFlags, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | kFlags, 0666);
    if (fd >= 0 || errno != EWOULDBLOCK || !pauses.pauseBeforeNextTry()) return FileDescriptor(fd);
  }
}

// The length of the open log, when it is a regular file.
std::optional<std::uint64_t> regularFileSize(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

std::string toAscii(const std::wstring& text) {
  std::string narrow(text.size(), '\0');
  std::use_facet<std::ctype<wchar_t>>(std::locale::classic())
      .narrow(text.data(), text.data() + text.size(), '?', &narrow[0]);
  return narrow;
}

enum class Room { Reserved, NotReservable, Missing };

// Whether `count` more bytes fit after the `size` bytes of the log: the
// file-size limit must leave room for them, and the file system must reserve
// it, where it can. Reserving keeps the size (FALLOC_FL_KEEP_SIZE), which an
// append-only file allows too, and leaves a write no way to fall short for
// want of room.
Room makeRoom(int fd, std::uint64_t size, std::size_t count) {
  rlimit fileSize{};
  if (::getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur != RLIM_INFINITY &&
      size + count > fileSize.rlim_cur) {
    return Room::Missing;
  }
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size), static_cast<off_t>(count)) == 0) {
    return Room::Reserved;
  }
  return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? Room::Missing : Room::NotReservable;
}

// The last resort for a write that fell short all the same: cuts the log
// back to its length before the write; but only while it holds nothing
// beyond what this write added, so that an append made without the file lock
// never cuts another run's entry.
void cutBack(int fd, std::uint64_t sizeBefore, std::size_t written) {
  const std::optional<std::uint64_t> size = regularFileSize(fd);
  if (size && *size == sizeBefore + written && ::ftruncate(fd, static_cast<off_t>(sizeBefore)) != 0) {
    // The part stays: a file that can neither take the entry nor be cut leaves nothing more to try.
  }
}

// Writes `text` at the end of a log that was `sizeBefore` bytes long, whole
// or not at all.
void appendWhole(int fd, std::uint64_t sizeBefore, const std::string& text, const WriteCall& write) {
  if (makeRoom(fd, sizeBefore, text.size()) == Room::Missing) return;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  if (written < text.size()) cutBack(fd, sizeBefore, written);
}

}  // namespace

boost::posix_time::ptime systemLocalTime() { return boost::posix_time::second_clock::local_time(); }

fs::file_status statusOfPath(const fs::path& path, boost::system::error_code& error) { return fs::status(path, error); }

OperationLog::OperationLog(fs::path path, LocalClock localTime) : path_(std::move(path)) {
  seams_.localTime = std::move(localTime);
}

OperationLog::OperationLog(fs::path path, LogSeams seams) : path_(std::move(path)), seams_(std::move(seams)) {}

void OperationLog::appendEntry(std::wstring_view operation, KeyStatus status, std::wstring_view detail) const noexcept {
  try {
    // The local time comes first: loading the time zone may block (TZ
    // naming a FIFO), and must not do so while holding the log.
    const boost::posix_time::ptime localTime = seams_.localTime();
    const boost::lock_guard<boost::mutex> guard(processLogLock());
    appendUnderLock(OperationEntry{0, std::wstring(operation), status, std::wstring(detail), localTime});
  } catch (...) {
    // The log never reports its own failures, running out of memory
    // included: the entry is lost, and the caller carries on.
  }
}

void OperationLog::appendUnderLock(OperationEntry entry) const {
  boost::system::error_code error;
  const fs::file_type type = seams_.pathStatus(path_, error).type();
  if (type != fs::file_not_found && type != fs::regular_file) return;  // a directory, a FIFO, no status
  RetryPauses pauses(seams_.patience);
  const FileDescriptor log = openLog(path_, pauses);
  if (!log.isOpen()) return;
  seams_.fileLock(log.get(), pauses);  // taken or not, the entry is written
  // As the log stands once the lock is ours.
  const std::optional<std::uint64_t> size = regularFileSize(log.get());
  if (!size) return;
  const LogTail tail = readLogTail(log.get(), *size);
  entry.number = tail.lastNumber + 1;
  // One write: an LF to end a last line added without one, then the entry.
  appendWhole(log.get(), *size, (tail.endsInsideALine ? "\n" : "") + toAscii(formatEntry(entry)), seams_.write);
}

}  // namespace keyinfo
