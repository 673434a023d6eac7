// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/held_locks.h"

#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace keyinfo::testing {

bool holdsFileLock(pid_t pid, const boost::filesystem::path& path) {
  struct stat file = {};
  if (::stat(path.c_str(), &file) != 0) return false;
  // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:131090 0 EOF"; a waiter's line has "->" after the number.
  std::ifstream table("/proc/locks");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    long long holder = 0;
    if (!(fields >> number >> kind >> mode >> access >> holder >> device) || kind != "FLOCK") continue;
    const std::string inode = device.substr(device.rfind(':') + 1);
    if (holder == pid && inode == std::to_string(file.st_ino)) return true;
  }
  return false;
}

}  // namespace keyinfo::testing
