// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/log_file.h"

#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyinfo {
namespace {

namespace fs = boost::filesystem;
using TimePoint = std::chrono::steady_clock::time_point;

// Non-blocking: should the log be a FIFO, opening it must not wait for the
// other end; and while another process holds a lease on the log, the open
// fails with EWOULDBLOCK (and asks the holder to let go) instead of waiting
// for the kernel's lease-break time.
constexpr int kOpenFlags = O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// The caller's own links followed one after the other in shared folders;
// more than this is a loop.
constexpr int kMaxOwnLinks = 8;

// A name in an open folder.
struct Place {
  FileDescriptor folder;  // opened with O_PATH
  std::string name;
};

// Where `path` lies, relative to the folder open on `base` (or AT_FDCWD).
std::optional<Place> placeOf(int base, const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  FileDescriptor fd(::openat(base, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.isOpen()) return std::nullopt;
  return Place{std::move(fd), path.filename().string()};
}

// Whether a user other than the caller and root may write the folder.
bool isShared(const Place& place) {
  struct stat folder = {};
  if (::fstat(place.folder.get(), &folder) != 0) return true;  // unknown: take the safe side
  const uid_t caller = ::geteuid();
  return (folder.st_uid != caller && folder.st_uid != 0) || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Makes a new name in the folder durable. ext4, vfat and XFS write it with
// the file's own sync, but POSIX does not promise so, and some file systems
// (ext2's own driver) write it only with the folder. fsync needs the folder
// open for reading.
void syncFolder(const Place& place) {
  const FileDescriptor readable(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.isOpen()) static_cast<void>(::fsync(readable.get()));  // the log swallows its failures
}

// An open log, or the errno of the open that failed.
struct Opened {
  FileDescriptor fd;
  int error = 0;
};

// Opens the name to append: read-write, or write-only where it may not be
// read (numbering then starts at 1). Creates it when it is missing.
Opened openAt(const Place& place, int flags, const Patience& patience, TimePoint start) {
  int fd = -1;
  const auto openWith = [&](int create) {
    return retryWhileHeld(patience, start, [&] {
      fd = ::openat(place.folder.get(), place.name.c_str(), O_RDWR | kOpenFlags | flags | create, 0666);
      if (fd < 0 && errno == EACCES) {
        fd = ::openat(place.folder.get(), place.name.c_str(), O_WRONLY | kOpenFlags | flags | create, 0666);
      }
      return fd < 0 ? errno : 0;
    });
  };
  int error = openWith(0);
  if (error == ENOENT) {
    error = openWith(O_CREAT);
    if (error == 0) syncFolder(place);
  }
  return Opened{FileDescriptor(fd), error};
}

bool hasOneLink(const FileDescriptor& file) {
  struct stat status = {};
  return file.isOpen() && ::fstat(file.get(), &status) == 0 && status.st_nlink == 1;
}

// What the symbolic link open (O_PATH) on `link` names; empty when it cannot be read.
fs::path linkTarget(int link) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(link, "", &target[0], target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// Opens the log at `place` by the rules of its folder, following the
// caller's own links from one folder to the next.
FileDescriptor openLogAt(const Place& place, int ownLinksLeft, const Patience& patience, TimePoint start) {
  if (!isShared(place)) return openAt(place, 0, patience, start).fd;
  Opened log = openAt(place, O_NOFOLLOW, patience, start);
  if (log.error != ELOOP) return hasOneLink(log.fd) ? std::move(log.fd) : FileDescriptor();
  // A symbolic link, followed only when it is the caller's own: looked at
  // through a descriptor, so that what is checked is what is read.
  const FileDescriptor link(::openat(place.folder.get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat status = {};
  if (ownLinksLeft == 0 || !link.isOpen() || ::fstat(link.get(), &status) != 0 || !S_ISLNK(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    return FileDescriptor();
  }
  const std::optional<Place> target = placeOf(place.folder.get(), linkTarget(link.get()));
  return target ? openLogAt(*target, ownLinksLeft - 1, patience, start) : FileDescriptor();
}

// Whether `path` names the file `opened` describes: not so once the log was
// renamed or removed (rotated) since it was opened.
bool namesTheSameFile(const fs::path& path, const struct stat& opened) {
  struct stat named = {};
  return ::stat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace

int tryExclusiveLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

FileDescriptor openLockedLog(const fs::path& path, const Patience& patience, const LockTry& lock) {
  const TimePoint start = patience.now();
  while (true) {
    const std::optional<Place> place = placeOf(AT_FDCWD, path);
    FileDescriptor log = place ? openLogAt(*place, kMaxOwnLinks, patience, start) : FileDescriptor();
    struct stat opened = {};
    if (!log.isOpen() || ::fstat(log.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
      return FileDescriptor();  // a directory, a FIFO, a terminal: no entry
    }
    retryWhileHeld(patience, start, [&] { return lock(log.get()); });  // taken or not, the entry is written
    if (namesTheSameFile(path, opened)) return log;
    if (patience.now() - start >= patience.bound) return FileDescriptor();  // rotated again and again
  }
}

}  // namespace keyinfo
