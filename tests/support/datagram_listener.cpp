// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/datagram_listener.h"

#include <cerrno>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/special_files.h"

namespace keyinfo::testing {

DatagramListener::DatagramListener(const boost::filesystem::path& path) : path_(path.string()) {
  const std::optional<sockaddr_un> address = unixSocketAddress(path_);
  if (!address) return;
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

DatagramListener::~DatagramListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> DatagramListener::receive(std::chrono::milliseconds deadline) const {
  pollfd waiting = {fd_, POLLIN, 0};
  if (::poll(&waiting, 1, static_cast<int>(deadline.count())) != 1) return std::nullopt;
  std::vector<char> buffer(std::size_t{1} << 20);
  const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (got < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(got));
}

bool DatagramListener::fill() const {
  const std::optional<sockaddr_un> address = unixSocketAddress(path_);
  if (!address) return false;
  const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int error = 0;
  for (int sent = 0; sent < 100000 && error == 0; ++sent) {
    if (::sendto(sender, "x", 1, 0, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 1) error = errno;
  }
  if (sender >= 0) ::close(sender);
  return error == EAGAIN;
}

}  // namespace keyinfo::testing
