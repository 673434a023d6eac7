// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/held_lock.h"

#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace keyinfo {
namespace {

// Whether `device`, as /proc/locks writes it ("fd:01:131090": the device's
// major and minor numbers in hexadecimal, then the inode), names `file`.
bool namesFile(const std::string& device, const struct stat& file) {
  std::istringstream parts(device);
  unsigned long long majorNumber = 0, minorNumber = 0, inode = 0;
  char colon = 0;
  return parts >> std::hex >> majorNumber >> colon >> minorNumber >> colon >> std::dec >> inode &&
         majorNumber == major(file.st_dev) && minorNumber == minor(file.st_dev) && inode == file.st_ino;
}

}  // namespace

std::optional<pid_t> flockHolder(int fd) {
  struct stat file = {};
  if (::fstat(fd, &file) != 0) return std::nullopt;
  // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:131090 0 EOF"; a waiter's line
  // has "->" after the number, and is passed over as its kind is not FLOCK.
  std::ifstream table("/proc/locks");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    long long holder = 0;
    if (fields >> number >> kind >> mode >> access >> holder >> device && kind == "FLOCK" && holder > 0 &&
        namesFile(device, file)) {
      return static_cast<pid_t>(holder);
    }
  }
  return std::nullopt;
}

std::optional<char> processState(pid_t pid) {
  // "4242 (name) S ...": the state follows the last ")", as the name may hold one.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) return std::nullopt;
  return line[nameEnd + 2];
}

bool isAtWork(pid_t pid) {
  const std::optional<char> state = processState(pid);
  return state && (*state == 'R' || *state == 'D' || *state == 't');
}

}  // namespace keyinfo
