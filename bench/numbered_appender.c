// SPDX-FileCopyrightText: 2027 keyinfo maintainers
// SPDX-License-Identifier: MIT
// The floor for keyinfo's logging runs that queue for one log, for
// bench/concurrent_runs.sh: the least a numbered appender does. It opens
// LOG, waits in the kernel's queue for a write lock on the whole file
// (F_OFD_SETLKW), reads the last 4 KiB, numbers ENTRY one above the last
// "op #N:" line there, appends it in one write, lets go, and flushes it
// (fdatasync). ENTRY is a file holding one entry as keyinfo writes it; its
// second line, "op #N:", is replaced. No time, no name checks, no room.
// Build: cc -O2 -o numbered_appender bench/numbered_appender.c
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// The number of the last "op #N:" line in the LEN bytes at TEXT, or 0.
static unsigned long lastNumber(const char* text, size_t len) {
  for (size_t at = len; at-- > 0;) {
    if ((at == 0 || text[at - 1] == '\n') && len - at > 4 && memcmp(text + at, "op #", 4) == 0) {
      return strtoul(text + at + 4, NULL, 10);
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: numbered_appender LOG ENTRY\n");
    return 2;
  }
  static char entry[4096], tail[4096], out[8192];
  FILE* template = fopen(argv[2], "rb");
  const size_t entryLen = template ? fread(entry, 1, sizeof entry - 1, template) : 0;
  const char* firstEnd = memchr(entry, '\n', entryLen);
  const char* secondEnd = firstEnd ? memchr(firstEnd + 1, '\n', entryLen - (size_t)(firstEnd + 1 - entry)) : NULL;
  const int fd = open(argv[1], O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (!secondEnd || fd < 0) return 1;
  struct flock lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  if (fcntl(fd, F_OFD_SETLKW, &lock) != 0) return 1;
  struct stat status;
  if (fstat(fd, &status) != 0) return 1;
  const off_t from = status.st_size > (off_t)sizeof tail ? status.st_size - (off_t)sizeof tail : 0;
  const ssize_t got = pread(fd, tail, (size_t)(status.st_size - from), from);
  const unsigned long number = got > 0 ? lastNumber(tail, (size_t)got) + 1 : 1;
  const int head = snprintf(out, sizeof out, "%.*sop #%lu:", (int)(firstEnd + 1 - entry), entry, number);
  const size_t rest = entryLen - (size_t)(secondEnd - entry);
  memcpy(out + head, secondEnd, rest);
  if (write(fd, out, (size_t)head + rest) != (ssize_t)((size_t)head + rest)) return 1;
  lock.l_type = F_UNLCK;
  fcntl(fd, F_OFD_SETLK, &lock);
  return fdatasync(fd) == 0 && close(fd) == 0 ? 0 : 1;
}
