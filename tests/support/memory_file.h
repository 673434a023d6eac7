// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace keyinfo::testing {

// A file that lives in memory only (memfd_create), holding the given bytes:
// a real descriptor for code that reads files, without touching a disk.
// With Holes::ForNulPages, every page that holds only NUL bytes is a hole,
// as in a sparse file: it reads the same, and the file system reports it
// as a hole (SEEK_HOLE, SEEK_DATA).
class MemoryFile {
 public:
  enum class Holes { None, ForNulPages };

  explicit MemoryFile(const std::string& content, Holes holes = Holes::None)
      : fd_(::memfd_create("keyinfo-test", MFD_CLOEXEC)) {
    if (fd_ < 0 || ::pwrite(fd_, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) {
      std::abort();
    }
    if (holes == Holes::ForNulPages) punchNulPages(content);
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int fd() const { return fd_; }

 private:
  void punchNulPages(const std::string& content) const {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (std::size_t start = 0; start + page <= content.size(); start += page) {
      const auto first = content.begin() + static_cast<std::ptrdiff_t>(start);
      if (std::all_of(first, first + static_cast<std::ptrdiff_t>(page), [](char c) { return c == '\0'; }) &&
          ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(start),
                      static_cast<off_t>(page)) != 0) {
        std::abort();
      }
    }
  }

  int fd_;
};

}  // namespace keyinfo::testing
