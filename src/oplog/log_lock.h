// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// The log's lock between processes: keyinfo's runs take turns at finding
// the last number and writing the entry (threads of one process first take
// a lock of the process's own).
//
// It is a write lock on the whole log, held by the open log itself (an open
// file description's lock, fcntl F_OFD_SETLK). A write lock needs the log
// open for writing, as every run has it; who may only read the log cannot
// take it. Such a reader can still get in the way with a read lock (fcntl's
// or an open file description's; flock's locks are another kind and do not
// matter), and the kernel tells which kind holds the log (F_OFD_GETLK):
//
// - A write lock: another run, or someone who could write anything into the
//   log anyway. It is waited for as long as the log grows, within
//   kLockWaitStalled (retry.h) of its last growth and kLockWaitCap in all:
//   hundreds of runs queued on a busy machine each hold it in turn, each
//   adding its entry. The log's growth is a sign only a writer can give.
// - A read lock: a reader, who is waited for kLockWaitBound and no more,
//   however the log grows meanwhile.
//
// The kind, and the log's length, are first asked once kLockWaitBound has
// passed. Past the wait, the entry is written without the lock: whole
// (log_room.h), but runs that write without it at the same moment may
// number alike. Nothing of the holder is looked at but the kind of its lock
// and the log's length: not its process, nor a table another user can grow.
#pragma once

#include "oplog/log_calls.h"
#include "oplog/retry.h"

namespace keyinfo {

// Takes the lock on the log open for writing on `fd`, waiting for its
// holder as above from `start`. True when it is held.
bool lockLog(const LogCalls& calls, const Patience& patience, TimePoint start, int fd);

// Lets go of the lock on the log open on `fd`, so that the entry's flush
// need not keep others waiting.
void unlockLog(const LogCalls& calls, int fd);

}  // namespace keyinfo
