// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// The log's lock between processes: keyinfo's runs take turns at finding
// the last number and writing the entry (threads of one process first take
// a lock of the process's own).
//
// It is a write lock held by the open log itself (an open file
// description's lock, fcntl F_OFD_SETLK), from the run's own mark in the
// file to the end and beyond: any two runs' locks meet. The mark is drawn
// at random for each lock, above any process id, so that where the lock in
// the way starts tells one holder from the next, in PID namespaces too. A
// write lock needs the log open for writing, as every run has it; who may
// only read the log cannot take it. Such a reader can still get in the way
// with a read lock (fcntl's or an open file description's, over the runs'
// marks; flock's locks are another kind and do not matter), and the kernel
// tells the lock in the way (F_OFD_GETLK): its kind, and where it starts.
//
// A run that finds the lock held waits for it in the kernel's queue
// (F_OFD_SETLKW), which hands it on the moment it is let go. A POSIX timer
// aimed at the waiting thread wakes the wait whenever the run must look at
// the lock in the way; its signal's handler does nothing and lets the wait
// end (no SA_RESTART). The timer reserves its signal when it is made, so
// one that was made always fires; where none can be made (RLIMIT_SIGPENDING
// spent), the run tries again after pauses (retry.h). The timer, the
// handler and the mask are as before once the lock is held or given up, and
// no other thread ever gets the signal.
//
// - A write lock: another run, or someone who could write anything into the
//   log anyway. It is waited for as long as it changes hands (where it
//   starts, or its kind, changes), until one holder has kept it for
//   kLockWaitStalled (retry.h), and for kLockWaitCap in all: hundreds of
//   runs queued on a busy machine each hold it in turn, and on btrfs, whose
//   flush holds the file, the queue moves only as fast as the flushes.
//   Runs that gave up and write without the lock change nothing of it.
// - A read lock: a reader, who is waited for kReaderLockWait and no more;
//   so is a lock the kernel cannot tell.
//
// The lock in the way is first looked at once kFirstLookAtLock has passed,
// and then every kLockLookInterval. Past the wait, the entry is written
// without the lock: whole (log_room.h), but runs that write without it at
// the same moment may number alike. Nothing of the holder is looked at but
// its lock: not its process, nor a table another user can grow.
#pragma once

#include "oplog/log_calls.h"
#include "oplog/retry.h"

namespace keyinfo {

// The moments a wait for the lock counts from.
struct LockWaitStart {
  TimePoint run;  // the append's start: the cap counts from it
  // The log's opening (afresh, after a rotation): the first look, a
  // reader's wait and the writer's stall count from it, and the cap never
  // ends the wait before the first look.
  TimePoint log;
};

// Takes the lock on the log open for writing on `fd`, waiting for its
// holder as above. True when it is held.
bool lockLog(const LogCalls& calls, const Patience& patience, const LockWaitStart& start, int fd);

// Lets go of the lock on the log open on `fd`, so that the entry's flush
// need not keep others waiting.
void unlockLog(const LogCalls& calls, int fd);

}  // namespace keyinfo
