// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

#include "common/file_descriptor.h"
#include "oplog/entry_outcome.h"
#include "oplog/log_calls.h"
#include "oplog/retry.h"

namespace keyinfo {

// What came of opening the log for one entry: the file, open to append,
// locked or not; or, where no entry may go, no file and why not.
struct LogOpening {
  FileDescriptor file;     // open to append; not open where no entry may go
  FileDescriptor folder;   // the folder that names the log (O_PATH)
  std::uint64_t size = 0;  // the log's length once the lock was taken, or given up
  bool locked = false;     // the lock (log_lock.h) is held: no other run of keyinfo writes meanwhile
  bool readable = false;   // open to read too; not where the log may only be written
  WhyNot whyNot;           // where `file` is not open
};

// Opens the log at `path` to append to it, and to read it where it may be
// read, and takes its lock (log_lock.h), waiting for a lease holder to let
// go within `patience.lease`, and for the lock as log_lock.h says; past
// that, the log is returned without the lock. A missing log is created as a
// file of its folder, never through a symbolic link (a dangling link gets
// no entry). Only a regular file is returned, and only one that the path
// still names once the lock is held: a log renamed or removed meanwhile
// (rotated) is opened afresh, however long the wait was, and its waits
// start again there, within the cap from the append's start but never
// short of the first look; a pass begun past the cap is the last, and a
// log rotated again after it gets no entry.
//
// In a folder that a user other than the caller and root may write (owned
// by another, or writable by its group or by others) no symbolic link is
// followed, and the log must have one link. Elsewhere the name is opened
// as any program opens it, following links. Where no entry may go, says
// why: a call's errno, or Refusal::NotARegularFile, MoreThanOneLink (in
// such a folder) or RotatedAgainAndAgain (entry_outcome.h).
LogOpening openLogForEntry(const LogCalls& calls, const boost::filesystem::path& path, const Patience& patience);

}  // namespace keyinfo
