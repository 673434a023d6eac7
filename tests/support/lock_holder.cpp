// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/lock_holder.h"

#include <cerrno>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace keyinfo::testing {
namespace {

// Runs util-linux flock(1) on `path`, whose command says it holds the lock
// and keeps it until its input ends.
[[noreturn]] void runFlockTool(const std::string& path, const char* mode, int ready, int release) {
  if (::dup2(release, 0) < 0 || ::dup2(ready, 1) < 0) ::_exit(127);
  ::execlp("flock", "flock", mode, path.c_str(), "sh", "-c", "echo y; exec cat >/dev/null",
           static_cast<char*>(nullptr));
  ::_exit(127);
}

// Takes the fcntl lock `kind` names on `path` and holds it until `release`
// reads end of file: spinning when `busy`, else sleeping in the read.
void holdFcntlLock(const std::string& path, LockKind kind, bool busy, int ready, int release) {
  const bool write = kind == LockKind::OfdWrite || kind == LockKind::PosixWrite;
  const bool ofd = kind == LockKind::OfdRead || kind == LockKind::OfdWrite;
  const int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  struct flock lock = {};
  lock.l_type = write ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (fd < 0 || ::fcntl(fd, ofd ? F_OFD_SETLKW : F_SETLKW, &lock) != 0 || ::write(ready, "y", 1) != 1) ::_exit(1);
  if (busy) ::fcntl(release, F_SETFL, O_NONBLOCK);
  char byte = 0;
  while (::read(release, &byte, 1) < 0 && (errno == EAGAIN || errno == EINTR)) {
  }
}

}  // namespace

LockHolder::LockHolder(const std::string& path, LockKind kind, Busy busy)
    : HoldingProcess([&path, kind, busy](int ready, int release) {
        if (kind == LockKind::FlockToolExclusive) runFlockTool(path, "--exclusive", ready, release);
        if (kind == LockKind::FlockToolShared) runFlockTool(path, "--shared", ready, release);
        holdFcntlLock(path, kind, busy == Busy::Yes, ready, release);
      }) {}

bool logLockIsHeld(const boost::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  const bool held = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  if (fd >= 0) ::close(fd);
  return held;
}

bool lockIsHeldThrough(int fd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("lock:", 0) == 0) return true;
  }
  return false;
}

}  // namespace keyinfo::testing
