// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <utility>

#include <unistd.h>

namespace keyinfo {

// close(2), or a stand-in that fails or counts as a test needs.
using CloseCall = std::function<int(int fd)>;

// An open file descriptor, closed when its owner goes (through `close`,
// ::close by default); moving it hands it on. Holds -1 when nothing is open.
class FileDescriptor {
 public:
  FileDescriptor() noexcept = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(int fd, CloseCall close) : fd_(fd), close_(std::move(close)) {}
  ~FileDescriptor() {
    if (fd_ < 0) return;
    if (close_) static_cast<void>(close_(fd_));  // nothing is left to do when closing fails
    else ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), close_(std::move(other.close_)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const noexcept { return fd_; }
  bool isOpen() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
  CloseCall close_;  // none: ::close
};

}  // namespace keyinfo
