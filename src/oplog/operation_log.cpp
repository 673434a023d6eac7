#include "oplog/operation_log.h"

#include <cerrno>
#include <fstream>
#include <locale>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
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

// An advisory exclusive flock on the log itself, so that separate runs do not
// give two entries the same number. flock belongs to this descriptor's open
// file description: closing the other descriptors this append opens on the
// same file does not release it. Without a descriptor, the append goes on
// unlocked, as it would on a file system without flock.
class ExclusiveFileLock {
 public:
  ExclusiveFileLock(const fs::path& path, FileLocking locking)
      : fd_(locking == FileLocking::Exclusive ? openForLocking(path) : -1) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~ExclusiveFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

 private:
  static int openForLocking(const fs::path& path) {
    // O_NONBLOCK: should the path have become a FIFO since it was checked,
    // opening it must not wait for a writer.
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const int fd = ::open(path.c_str(), O_RDONLY | flags);
    return fd >= 0 ? fd : ::open(path.c_str(), O_WRONLY | O_APPEND | flags);
  }

  int fd_;
};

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

std::string toAscii(const std::wstring& text) {
  std::string narrow(text.size(), '\0');
  std::use_facet<std::ctype<wchar_t>>(std::locale::classic())
      .narrow(text.data(), text.data() + text.size(), '?', &narrow[0]);
  return narrow;
}

// Appends with one write. A write that fails or falls short (a full disk, a
// file-size limit) is cut back to the length before it, so that the log
// never holds part of an entry; the caller holds the lock, so that length is
// still the file's own.
void appendText(const fs::path& path, const std::string& text) {
  std::ofstream log(path.string(), std::ios::binary | std::ios::app);
  if (!log) return;
  boost::system::error_code error;
  const std::uintmax_t lengthBefore = fs::file_size(path, error);
  log.write(text.data(), static_cast<std::streamsize>(text.size()));
  log.close();
  if (log.fail() && !error) fs::resize_file(path, lengthBefore, error);
}

}  // namespace

boost::posix_time::ptime systemLocalTime() {
  return boost::posix_time::second_clock::local_time();
}

OperationLog::OperationLog(fs::path path, LocalClock clock, FileLocking locking)
    : path_(std::move(path)), clock_(std::move(clock)), locking_(locking) {}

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
  const ExclusiveFileLock fileLock(path_, locking_);
  OperationEntry entry;
  entry.number = readLastNumber(path_) + 1;
  entry.operation = operation;
  entry.status = status;
  entry.detail = detail;
  entry.localTime = clock_();
  appendText(path_, toAscii(formatEntry(entry)));
}

}  // namespace keyinfo
