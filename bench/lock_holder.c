// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// Holds a lock of KIND on the file at PATH, from a process in STATE, until
// killed; prints "held" once it holds. What another user's process can do
// to the log's lock, for bench/reader_holds_lock.sh.
//   KIND:  flock-ex, flock-sh (flock(2) on the file opened to read),
//          ofd-read, posix-read (a read lock of fcntl(2)'s, opened to read),
//          ofd-write (a write lock, opened to write)
//   STATE: S sleeps, R spins, T stopped (SIGSTOP), t stopped by a tracer
//          (its child, which never lets it go on), D waiting for a vfork
//          child that sleeps
// Build: cc -O2 -o lock_holder bench/lock_holder.c
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <unistd.h>

static int lockFile(const char* path, const char* kind) {
  const int write = strcmp(kind, "ofd-write") == 0;
  const int fd = open(path, write ? O_RDWR : O_RDONLY);
  if (fd < 0) return -1;
  if (strcmp(kind, "flock-ex") == 0) return flock(fd, LOCK_EX);
  if (strcmp(kind, "flock-sh") == 0) return flock(fd, LOCK_SH);
  struct flock lock = {.l_type = write ? F_WRLCK : F_RDLCK, .l_whence = SEEK_SET};
  if (strcmp(kind, "posix-read") == 0) return fcntl(fd, F_SETLKW, &lock);
  if (strcmp(kind, "ofd-read") == 0 || write) return fcntl(fd, F_OFD_SETLKW, &lock);
  return -1;
}

// Stops this process under a tracer of its own: a child that attaches and
// then sleeps for ever without letting it go on.
static void stopUnderATracer(void) {
  const pid_t self = getpid();
  const pid_t tracer = fork();
  if (tracer == 0) {
    if (ptrace(PTRACE_ATTACH, self, NULL, NULL) != 0) _exit(1);
    for (;;) pause();
  }
  prctl(PR_SET_PTRACER, tracer);
  for (;;) pause();  // stopped here by the attach
}

int main(int argc, char** argv) {
  if (argc != 4 || lockFile(argv[1], argv[2]) != 0) {
    fprintf(stderr, "usage: lock_holder PATH KIND STATE (or the lock failed)\n");
    return 2;
  }
  printf("held\n");
  fflush(stdout);
  switch (argv[3][0]) {
    case 'R':
      for (;;) {
      }
    case 'T':
      raise(SIGSTOP);
      break;
    case 't':
      stopUnderATracer();
      break;
    case 'D':
      if (vfork() == 0) {
        sleep(3600);
        _exit(0);
      }
      break;
    default:
      break;
  }
  for (;;) pause();
}
