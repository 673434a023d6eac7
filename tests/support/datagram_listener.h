// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>

namespace keyinfo::testing {

// A datagram socket bound at a path, as a logging daemon's is: for a test
// that stands in for the journal or syslog. Closed when it goes; the path
// stays, as a daemon that ended leaves it.
class DatagramListener {
 public:
  explicit DatagramListener(const boost::filesystem::path& path);
  ~DatagramListener();
  DatagramListener(const DatagramListener&) = delete;
  DatagramListener& operator=(const DatagramListener&) = delete;

  bool listening() const { return fd_ >= 0; }

  // The next datagram, waited for at most `deadline`; nothing when none came.
  std::optional<std::string> receive(std::chrono::milliseconds deadline = std::chrono::seconds(5)) const;

  // Sends to this socket until a send would wait, as a daemon that stopped
  // reading leaves its queue. True once it is full.
  bool fill() const;

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace keyinfo::testing
