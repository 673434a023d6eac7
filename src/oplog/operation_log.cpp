// SPDX-License-Identifier: MIT
#include "oplog/operation_log.h"

#include <cerrno>
#include <fstream>
#include <locale>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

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

// Creates a missing log and tells whether the path is now a regular file.
bool ensureRegularFile(const fs::path& path) {
  boost::system::error_code error;
  if (fs::status(path, error).type() == fs::file_not_found) {
    // Append mode: should another run create and write the file meanwhile, nothing is cut.
    std::ofstream create(path.string(), std::ios::binary | std::ios::app);
  }
  const fs::file_status status = fs::status(path, error);
  return !error && status.type() == fs::regular_file;
}

// The log, opened once for the rest of the append: the lock, the walk, the
// write and the cut-back all act on this descriptor, so a rename or swap of
// the path meanwhile cannot slip past the lock. Readable when permitted;
// a log that may only be written still takes entries, numbered from 1.
class OpenLog {
 public:
  explicit OpenLog(const fs::path& path) : fd_(open(path, O_RDWR)) {
    if (fd_ < 0) fd_ = open(path, O_WRONLY);
  }
  ~OpenLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;

  int fd() const { return fd_; }

  // The file's length when it is (still) a regular file.
  std::optional<std::uint64_t> regularFileSize() const {
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
  }

  // Whether the file's last byte is known and is not LF.
  bool endsInsideALine(std::uint64_t size) const {
    char last = '\n';
    return size > 0 && ::pread(fd_, &last, 1, static_cast<off_t>(size - 1)) == 1 && last != '\n';
  }

 private:
  // O_NONBLOCK: should the path have become a FIFO since it was checked,
  // opening it must not wait for the other end.
  static int open(const fs::path& path, int access) {
    return ::open(path.c_str(), access | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  }

  int fd_;
};

std::string toAscii(const std::wstring& text) {
  std::string narrow(text.size(), '\0');
  std::use_facet<std::ctype<wchar_t>>(std::locale::classic())
      .narrow(text.data(), text.data() + text.size(), '?', &narrow[0]);
  return narrow;
}

// Writes `text` at the end of a log that was `sizeBefore` bytes long. A write
// that fails or falls short (a full disk, a file-size limit) is cut back, so
// that the log never holds part of an entry; but only while the file holds
// nothing beyond what this write added, so that an append made without the
// file lock never cuts another run's entry.
void appendText(int fd, std::uint64_t sizeBefore, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  struct stat status {};
  if (written < text.size() && ::fstat(fd, &status) == 0 &&
      static_cast<std::uint64_t>(status.st_size) == sizeBefore + written &&
      ::ftruncate(fd, static_cast<off_t>(sizeBefore)) != 0) {
    // The part stays: a file that can neither take the entry nor be cut leaves nothing more to try.
  }
}

}  // namespace

boost::posix_time::ptime systemLocalTime() {
  return boost::posix_time::second_clock::local_time();
}

OperationLog::OperationLog(fs::path path, LocalClock clock, FileLock fileLock)
    : path_(std::move(path)), clock_(std::move(clock)), fileLock_(std::move(fileLock)) {}

void OperationLog::appendEntry(const std::wstring& operation, KeyStatus status,
                               const std::wstring& detail) const {
  boost::lock_guard<boost::mutex> guard(processLogLock());
  try {
    appendUnderLock(operation, status, detail);
  } catch (...) {
    // The log never reports its own failures; the entry is lost.
  }
}

void OperationLog::appendUnderLock(const std::wstring& operation, KeyStatus status,
                                   const std::wstring& detail) const {
  if (!ensureRegularFile(path_)) return;
  const OpenLog log(path_);
  if (!log.regularFileSize()) return;
  fileLock_(log.fd());  // taken or not, the entry is written
  const std::optional<std::uint64_t> size = log.regularFileSize();  // as it stands once the lock is ours
  if (!size) return;
  OperationEntry entry;
  entry.number = recoverLastNumber(log.fd(), *size) + 1;
  entry.operation = operation;
  entry.status = status;
  entry.detail = detail;
  entry.localTime = clock_();
  // One write: an LF to end a last line added without one, then the entry.
  appendText(log.fd(), *size, (log.endsInsideALine(*size) ? "\n" : "") + toAscii(formatEntry(entry)));
}

void appendEntryNoThrow(const OperationLog& log, const wchar_t* operation, KeyStatus status,
                        const wchar_t* detail) noexcept {
  try {
    log.appendEntry(operation, status, detail);
  } catch (...) {
    // Out of resources even for the log: the caller carries on.
  }
}

}  // namespace keyinfo
