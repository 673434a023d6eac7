// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include <sys/types.h>

namespace keyinfo {

// The process that holds a flock on the file open on `fd`, as the kernel's
// table of locks (/proc/locks) names it; nothing where no process holds
// one, where the table cannot be read (no /proc), or where it names the
// file's device otherwise than stat does (btrfs subvolumes, overlayfs).
std::optional<pid_t> flockHolder(int fd);

// The state letter of process `pid`, as /proc/PID/stat gives it (R, S, D,
// T, t, ...); nothing where the process has ended or cannot be seen.
std::optional<char> processState(pid_t pid);

// Whether process `pid` is at work, as /proc/PID/stat says: running or ready
// to run (R), waiting for a disk (D), or stopped at a tracer's word (t). Not
// when it sleeps (S), waits to be woken (I), is stopped (T), has ended, or
// cannot be seen.
bool isAtWork(pid_t pid);

}  // namespace keyinfo
