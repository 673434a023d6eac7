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

// The device and inode as /proc/locks writes them: "fd:01:131090", the
// device's major and minor numbers in hexadecimal.
std::string lockedFileName(const struct stat& file) {
  std::ostringstream name;
  name << std::hex << major(file.st_dev) << ':' << minor(file.st_dev) << ':' << std::dec << file.st_ino;
  return name.str();
}

// "fd:01:131090" with its numbers as written, leading zeros dropped.
std::string withoutLeadingZeros(const std::string& device) {
  std::istringstream parts(device);
  unsigned long long major = 0, minor = 0, inode = 0;
  char colon = 0;
  if (!(parts >> std::hex >> major >> colon >> minor >> colon >> std::dec >> inode)) return {};
  std::ostringstream name;
  name << std::hex << major << ':' << minor << ':' << std::dec << inode;
  return name.str();
}

}  // namespace

std::optional<pid_t> flockHolder(int fd) {
  struct stat file = {};
  if (::fstat(fd, &file) != 0) return std::nullopt;
  const std::string wanted = lockedFileName(file);
  // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:131090 0 EOF"; a waiter's line
  // has "->" after the number, and is passed over as its kind is not FLOCK.
  std::ifstream table("/proc/locks");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    long long holder = 0;
    if (fields >> number >> kind >> mode >> access >> holder >> device && kind == "FLOCK" && holder > 0 &&
        withoutLeadingZeros(device) == wanted) {
      return static_cast<pid_t>(holder);
    }
  }
  return std::nullopt;
}

bool isAtWork(pid_t pid) {
  // "4242 (name) S ...": the state follows the last ")", as the name may hold one.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) return false;
  const char state = line[nameEnd + 2];
  return state == 'R' || state == 'D' || state == 't';
}

}  // namespace keyinfo
