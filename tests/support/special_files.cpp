// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/special_files.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace keyinfo::testing {

std::optional<sockaddr_un> unixSocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  path.copy(address.sun_path, path.size());
  return address;
}

bool makeUnixSocket(const boost::filesystem::path& path) {
  const std::optional<sockaddr_un> address = unixSocketAddress(path.string());
  if (!address) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
  if (fd >= 0) ::close(fd);  // the socket file stays
  return made;
}

LoopDevice::LoopDevice(const boost::filesystem::path& file) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  const int backing = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // Another test may take the free device first: ask again.
  for (int tries = 0; control >= 0 && backing >= 0 && tries < 10 && fd_ < 0; ++tries) {
    // This only names a free device without reserving it, so LOOP_SET_FD below can still fail when
    // another process attaches first.
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) break;
    const std::string path = "/dev/loop" + std::to_string(number);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 && ::ioctl(fd_, LOOP_SET_FD, backing) == 0) {
      path_ = path;
    } else if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  // The driver keeps its own reference to the backing file, so the attachment outlives this
  // descriptor.
  if (backing >= 0) ::close(backing);
  if (control >= 0) ::close(control);
}

LoopDevice::~LoopDevice() {
  if (fd_ < 0) return;
  // Detaching needs the open descriptor, so it comes before the close.
  static_cast<void>(::ioctl(fd_, LOOP_CLR_FD));
  ::close(fd_);
}

std::string waitingAt(int fd) {
  char buffer[4096];
  const ssize_t count = ::read(fd, buffer, sizeof buffer);
  // End of file (0) and errors such as EAGAIN (-1) both give "".
  return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : "";
}

}  // namespace keyinfo::testing
