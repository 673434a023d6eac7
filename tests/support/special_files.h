// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include <sys/un.h>

#include <boost/filesystem/path.hpp>

namespace keyinfo::testing {

// The address of a Unix socket at `path`; nothing where the path is too
// long for one.
std::optional<sockaddr_un> unixSocketAddress(const std::string& path);

// Makes a Unix socket at `path` (opening it fails with ENXIO). False on failure.
bool makeUnixSocket(const boost::filesystem::path& path);

// A loop device (a block device) that shows a file's bytes, attached for
// the object's life: its path, or empty where none can be attached (it
// needs root and the loop driver).
class LoopDevice {
 public:
  explicit LoopDevice(const boost::filesystem::path& file);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// What has arrived at a non-blocking descriptor (a FIFO's read end, a
// terminal's master side): "" when nothing has.
std::string waitingAt(int fd);

}  // namespace keyinfo::testing
