// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/log_file.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "oplog/entry_outcome.h"
#include "oplog/log_lock.h"

namespace keyinfo {
namespace {

namespace fs = boost::filesystem;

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

// The folder of `path`, open, and the log's name in it; nothing where the
// folder cannot be opened, with `error` set to why.
std::optional<Place> placeOf(const LogCalls& calls, const fs::path& path, int& error) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int opened = calls.openat(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  error = errno;
  FileDescriptor fd = ownedDescriptor(calls, opened);
  if (!fd.isOpen()) return std::nullopt;
  return Place{std::move(fd), path.filename().string()};
}

// Who may write the log's folder besides the caller and root.
struct Folder {
  bool shared = true;  // another user may: owned by one, or writable by its group or by others
  // Owned by another user: whose it is, and its group.
  std::optional<std::pair<uid_t, gid_t>> ownedByAnother;
};

Folder folderOf(const LogCalls& calls, const Place& place) {
  struct stat folder = {};
  if (calls.fstat(place.folder.get(), &folder) != 0) return {};  // unknown: take the safe side
  const uid_t caller = calls.geteuid();
  Folder standing;
  if (folder.st_uid != caller && folder.st_uid != 0) standing.ownedByAnother.emplace(folder.st_uid, folder.st_gid);
  standing.shared = standing.ownedByAnother || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return standing;
}

// The folder's owner's rights, taken by this thread for the log's open in
// a folder another user owns, and given back as soon as it is made: the
// owner's file-system ids, the folder's group, no supplementary group. The
// kernel itself then refuses what the owner could not write (a hard link
// to root's file, root's old log), however the owner changes the folder
// meanwhile, and a log created there is the owner's. Where they cannot be
// taken (only root may), the caller's own rights stay.
class FolderOwnersRights {
 public:
  FolderOwnersRights(const LogCalls& calls, uid_t owner, gid_t group) : calls_(calls) {
    const int count = calls.getgroups(0, nullptr);
    if (count < 0) return;
    groups_.resize(static_cast<std::size_t>(count));
    if (calls.getgroups(count, groups_.data()) != count || calls.setgroups(0, nullptr) != 0) return;
    groupsDropped_ = true;
    groupTaken_ = calls.setfsgid(group) == 0;
    ownerTaken_ = groupTaken_ && calls.setfsuid(owner) == 0;
  }

  ~FolderOwnersRights() {
    // Should one fail, this thread keeps the owner's rights, which grant
    // nothing the caller's do not; keyinfo appends once a run.
    if (ownerTaken_) static_cast<void>(calls_.setfsuid(calls_.geteuid()));
    if (groupTaken_) static_cast<void>(calls_.setfsgid(calls_.getegid()));
    if (groupsDropped_) static_cast<void>(calls_.setgroups(groups_.size(), groups_.data()));
  }

  FolderOwnersRights(const FolderOwnersRights&) = delete;
  FolderOwnersRights& operator=(const FolderOwnersRights&) = delete;

 private:
  const LogCalls& calls_;
  std::vector<gid_t> groups_;
  bool groupsDropped_ = false, groupTaken_ = false, ownerTaken_ = false;
};

// The log, open to append.
struct OpenLog {
  FileDescriptor file;
  bool readable = false;
};

// Opens the name to append, with `flags` besides: read-write, or write-only
// where it may not be read (numbering then starts at 1). Sets `error` to
// the errno of an open that failed.
OpenLog openAt(const LogCalls& calls, const Place& place, int flags, const Patience& patience, TimePoint start,
               int& error) {
  int fd = -1;
  bool readable = true;
  error = retryWhileHeld(
      calls,
      [&] {
        fd = calls.openat(place.folder.get(), place.name.c_str(), O_RDWR | kOpenFlags | flags, 0666);
        readable = fd >= 0 || errno != EACCES;
        if (!readable) fd = calls.openat(place.folder.get(), place.name.c_str(), O_WRONLY | kOpenFlags | flags, 0666);
        return fd < 0 ? errno : 0;
      },
      boundAfter(start, patience.lease));
  return OpenLog{ownedDescriptor(calls, fd), readable};
}

// Opens the log's name to append, with the folder owner's rights where
// another user owns it; creates it, as a file of its folder, when nothing
// is there. Sets `error` as openAt does.
OpenLog openToAppend(const LogCalls& calls, const Place& place, const Folder& folder, const Patience& patience,
                     TimePoint start, int& error) {
  std::optional<FolderOwnersRights> owners;
  if (folder.ownedByAnother) owners.emplace(calls, folder.ownedByAnother->first, folder.ownedByAnother->second);
  OpenLog log = openAt(calls, place, folder.shared ? O_NOFOLLOW : 0, patience, start, error);
  if (error != ENOENT) return log;
  return openAt(calls, place, O_CREAT | O_NOFOLLOW, patience, start, error);
}

// No entry may go to the log, for `whyNot`.
LogOpening refused(WhyNotWritten whyNot) {
  LogOpening log;
  log.whyNot = whyNot;
  return log;
}

// Why the log open on `fd`, as it stands once the lock was taken or given
// up, takes no entry; nothing when it takes one. Fills `opened`.
WhyNot whyNotAppendable(const LogCalls& calls, int fd, bool shared, struct stat& opened) {
  if (calls.fstat(fd, &opened) != 0) return callFailed(errno);
  if (!S_ISREG(opened.st_mode)) return WhyNotWritten{Refusal::NotARegularFile};
  if (shared && opened.st_nlink != 1) return WhyNotWritten{Refusal::MoreThanOneLink};  // a hard link to another's file
  return std::nullopt;
}

// Whether the log's name still names the file `opened` describes: not so
// once the log was renamed or removed (rotated) since it was opened. In a
// shared folder the name is looked at without following a link.
bool stillNamedBy(const LogCalls& calls, const Place& place, bool shared, const struct stat& opened) {
  struct stat named = {};
  return calls.fstatat(place.folder.get(), place.name.c_str(), &named, shared ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace

LogOpening openLogForEntry(const LogCalls& calls, const fs::path& path, const Patience& patience) {
  const TimePoint start = calls.now();
  int error = 0;
  std::optional<Place> place = placeOf(calls, path, error);
  if (!place) return refused(callFailed(error));
  const Folder folder = folderOf(calls, *place);
  const bool shared = folder.shared;
  for (LockWaitStart wait{start, start};; wait.log = calls.now()) {
    const bool pastTheCap = wait.log - start >= patience.cap;
    OpenLog log = openToAppend(calls, *place, folder, patience, wait.log, error);
    if (!log.file.isOpen()) return refused(callFailed(error));
    // Taken or not, the entry is written.
    const bool locked = lockLog(calls, patience, wait, log.file.get());
    struct stat opened = {};  // as the file stands once the lock is ours
    if (WhyNot whyNot = whyNotAppendable(calls, log.file.get(), shared, opened)) {
      return refused(*whyNot);
    }
    if (stillNamedBy(calls, *place, shared, opened)) {
      return LogOpening{std::move(log.file),
                        std::move(place->folder),
                        static_cast<std::uint64_t>(opened.st_size),
                        locked,
                        log.readable,
                        {}};
    }
    // Rotated: the new log takes the entry, however long this run waited,
    // and its wait starts afresh; one pass begun past the cap is the last.
    if (pastTheCap) return refused(WhyNotWritten{Refusal::RotatedAgainAndAgain});
  }
}

}  // namespace keyinfo
