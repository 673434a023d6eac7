// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/log_file.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "oplog/held_lock.h"

namespace keyinfo {
namespace {

namespace fs = boost::filesystem;
using TimePoint = std::chrono::steady_clock::time_point;

// Non-blocking: should the log be a FIFO, opening it must not wait for the
// other end; and while another process holds a lease on the log, the open
// fails with EWOULDBLOCK (and asks the holder to let go) instead of waiting
// for the kernel's lease-break time.
constexpr int kOpenFlags = O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// A name in an open folder.
struct Place {
  FileDescriptor folder;  // opened with O_PATH
  std::string name;
};

std::optional<Place> placeOf(const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  FileDescriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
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

// Opens the name to append, with `flags` besides: read-write, or write-only
// where it may not be read (numbering then starts at 1). Sets `error` to
// the errno of an open that failed.
FileDescriptor openAt(const Place& place, int flags, const Patience& patience, TimePoint start, int& error) {
  int fd = -1;
  error = retryWhileHeld(patience, start, [&] {
    fd = ::openat(place.folder.get(), place.name.c_str(), O_RDWR | kOpenFlags | flags, 0666);
    if (fd < 0 && errno == EACCES)
      fd = ::openat(place.folder.get(), place.name.c_str(), O_WRONLY | kOpenFlags | flags, 0666);
    return fd < 0 ? errno : 0;
  });
  return FileDescriptor(fd);
}

// Opens the log's name to append; creates it, as a file of its folder, when
// nothing is there.
FileDescriptor openToAppend(const Place& place, bool shared, const Patience& patience, TimePoint start) {
  int error = 0;
  FileDescriptor log = openAt(place, shared ? O_NOFOLLOW : 0, patience, start, error);
  if (error != ENOENT) return log;
  return openAt(place, O_CREAT | O_NOFOLLOW, patience, start, error);
}

// Whether the log's name still names the file `opened` describes: not so
// once the log was renamed or removed (rotated) since it was opened. In a
// shared folder the name is looked at without following a link.
bool stillNamedBy(const Place& place, bool shared, const struct stat& opened) {
  struct stat named = {};
  return ::fstatat(place.folder.get(), place.name.c_str(), &named, shared ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// The length of the open file; 0 when it cannot be told.
std::uint64_t sizeOf(const FileDescriptor& file) {
  struct stat status = {};
  return ::fstat(file.get(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// What shows the lock's holder at work: the log grows, or the process that
// holds the lock is running, or ready to run on a busy machine.
HolderProgress holderProgress(const FileDescriptor& log) {
  return {[&log] { return sizeOf(log); },
          [&log] {
            const std::optional<pid_t> holder = flockHolder(log.get());
            return holder && isAtWork(*holder);
          }};
}

}  // namespace

int attemptExclusiveLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

LockedLog openLockedLog(const fs::path& path, const Patience& patience, const LockAttempt& lock) {
  const TimePoint start = patience.now();
  std::optional<Place> place = placeOf(path);
  if (!place) return {};
  const bool shared = isShared(*place);
  while (true) {
    FileDescriptor log = openToAppend(*place, shared, patience, start);
    if (!log.isOpen()) return {};
    // Taken or not, the entry is written.
    const bool locked = retryWhileHeld(
                            patience, start, [&] { return lock(log.get()); }, holderProgress(log)) == 0;
    struct stat opened = {};  // as the file stands once the lock is ours
    if (::fstat(log.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || (shared && opened.st_nlink != 1)) {
      return {};  // a directory, a FIFO, a terminal, a hard link to another file: no entry
    }
    if (stillNamedBy(*place, shared, opened)) {
      return LockedLog{std::move(log), std::move(place->folder), static_cast<std::uint64_t>(opened.st_size), locked};
    }
    if (patience.now() - start >= patience.bound) return {};  // rotated again and again
  }
}

}  // namespace keyinfo
