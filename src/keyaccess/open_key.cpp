#include "keyaccess/open_key.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "keyaccess/key_image.h"
#include "keyaccess/raw_memory.h"

namespace keyinfo {
namespace {

// Far beyond any image that lists every cell with comments; keeps a
// misnamed device from being read without end.
constexpr std::size_t kMaxImageBytes = 16 * 1024 * 1024;

OpenedKey failure(KeyStatus status, std::string reason) {
  return OpenedKey{nullptr, status, std::move(reason)};
}

OpenedKey failureFromErrno(const std::string& path, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return failure(DONGLE_NOT_FOUND, path + ": no such file");
    case EACCES:
    case EPERM:
      return failure(DONGLE_ACCESS_DENIED, path + ": permission denied");
    default: {
      std::string reason = std::strerror(error);
      if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
      return failure(DONGLE_ACCESS_DENIED, path + ": " + reason);
    }
  }
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Opens the path for reading and refuses a directory; -1 with errno set on
// failure. `status` describes what was opened (all zero if that is unknown).
int openReadable(const std::string& path, struct stat& status) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, &status) != 0) status = {};
  if (S_ISDIR(status.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

// Reads up to `limit` bytes; returns 0, or the errno of the read that failed.
int readUpTo(int fd, std::size_t limit, std::string& text) {
  char buffer[65536];
  while (text.size() < limit) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return 0;
}

OpenedKey loadKeyImage(int fd, const struct stat& status, const std::string& path) {
  std::string text;
  if (S_ISREG(status.st_mode)) {
    text.reserve(std::min(static_cast<std::size_t>(status.st_size), kMaxImageBytes) + 1);  // one buffer, not a chain
  }
  const int error = readUpTo(fd, kMaxImageBytes + 1, text);
  ::close(fd);
  if (error != 0) return failureFromErrno(path, error);
  if (text.size() > kMaxImageBytes) return failure(DONGLE_IMAGE_INVALID, path + ": too large for a key image");
  return parseKeyImage(text, path);
}

}  // namespace

OpenedKey openKey(const char* path) {
  if (path == nullptr || *path == '\0') {
    return failure(DONGLE_NOT_FOUND, std::string(kKeyVariable) + " is not set");
  }
  const std::string name = path;
  struct stat status {};
  const int fd = openReadable(name, status);
  if (fd < 0) return failureFromErrno(name, errno);
  if (endsWith(name, ".key")) return loadKeyImage(fd, status, name);
  return OpenedKey{std::make_unique<RawMemory>(fd), SUCCESS, {}};
}

}  // namespace keyinfo
