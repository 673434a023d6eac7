// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "keyaccess/open_key.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_descriptor.h"
#include "common/full_io.h"
#include "keyaccess/key_errors.h"
#include "keyaccess/key_image.h"
#include "keyaccess/raw_memory.h"

namespace keyinfo {
namespace {

enum class KeyKind { Image, RawMemory };

OpenedKey failure(KeyStatus status, std::string reason) { return OpenedKey{nullptr, status, std::move(reason)}; }

OpenedKey failureFromErrno(const std::string& path, int error) {
  return failure(statusOfError(error), path + ": " + describeError(error));
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A key image is read from a regular file; raw memory may be a device too.
bool canHold(KeyKind kind, mode_t mode) {
  return S_ISREG(mode) || (kind == KeyKind::RawMemory && (S_ISCHR(mode) || S_ISBLK(mode)));
}

const char* nameOfType(mode_t mode) {
  if (S_ISDIR(mode)) return "directory";
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  return "special file";
}

// read(2) as a PositionedRead: on from where the last read ended, whatever
// the offset, for a file that cannot seek (the kernel's trace pipe).
ssize_t readOn(int fd, void* buffer, std::size_t count, off_t /*offset*/) { return ::read(fd, buffer, count); }

// Reads up to `limit` bytes into `text` through a buffer on the heap (a
// small stack must do); returns 0, or the errno of the read that failed. A
// key image stays non-blocking: a file whose read would wait (a tracing
// pipe) fails with EAGAIN instead.
int readUpTo(int fd, std::size_t limit, std::string& text) {
  constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;
  const std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
  while (text.size() < limit) {
    const Transfer got = readFully(readOn, fd, chunk.get(), kChunkBytes, 0);
    text.append(chunk.get(), got.bytes);
    if (got.error != 0) return got.error;
    if (got.bytes < kChunkBytes) break;  // the end of the file
  }
  return 0;
}

OpenedKey loadKeyImage(const FileDescriptor& fd, const struct stat& status, const std::string& path) {
  std::string text;
  text.reserve(std::min(static_cast<std::size_t>(status.st_size), kMaxImageBytes) + 1);  // one buffer, not a chain
  if (const int error = readUpTo(fd.get(), kMaxImageBytes + 1, text)) return failureFromErrno(path, error);
  if (text.size() > kMaxImageBytes) return failure(DONGLE_IMAGE_INVALID, path + ": too large for a key image");
  return parseKeyImage(text, path);
}

// Opens without waiting (a FIFO or a device may block in open), then takes
// only what can hold a key of that kind.
OpenedKey openNamedKey(const std::string& path) {
  const KeyKind kind = endsWith(path, ".key") ? KeyKind::Image : KeyKind::RawMemory;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  const int openError = errno;
  struct stat status = {};
  // What the path is says more than why it would not open (a socket gives ENXIO).
  const bool known = fd.get() >= 0 ? ::fstat(fd.get(), &status) == 0 : ::stat(path.c_str(), &status) == 0;
  if (known && !canHold(kind, status.st_mode)) {
    return failure(DONGLE_WRONG_FILE_TYPE, path + ": is a " + nameOfType(status.st_mode));
  }
  if (fd.get() < 0) return failureFromErrno(path, openError);
  if (!known) return failureFromErrno(path, errno);
  if (kind == KeyKind::Image) return loadKeyImage(fd, status, path);
  return OpenedKey{std::make_unique<RawMemory>(std::move(fd)), SUCCESS, {}};
}

}  // namespace

OpenedKey openKey(const char* path) {
  if (path == nullptr || *path == '\0') {
    return failure(DONGLE_NOT_FOUND, std::string(kKeyVariable) + " is not set");
  }
  const std::string name = path;
  try {
    return openNamedKey(name);
  } catch (const std::bad_alloc&) {
    return failure(UNKNOWN_EXCEPTION, name + ": out of memory");
  }
}

}  // namespace keyinfo
