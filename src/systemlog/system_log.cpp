// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "systemlog/system_log.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/un.h>
#include <unistd.h>

namespace keyinfo {
namespace {

// syslog's facility "user", as the priority's upper bits.
constexpr int kUserFacility = 1 << 3;

std::string littleEndian64(std::uint64_t number) {
  std::string bytes(8, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((number >> (8 * i)) & 0xFFU);
  return bytes;
}

// The journal's whole entry: the message's text and how it is to be
// filed, then its own fields.
std::vector<JournalField> journalEntry(const SystemLogMessage& message) {
  std::vector<JournalField> entry = {{"MESSAGE", message.text},
                                     {"PRIORITY", std::to_string(kSystemLogPriority)},
                                     {"SYSLOG_IDENTIFIER", kSystemLogIdentifier}};
  entry.insert(entry.end(), message.fields.begin(), message.fields.end());
  return entry;
}

// Sends `data` as one datagram to the socket at `path`, without waiting:
// 0, or the errno.
int sendDatagram(const SystemLogCalls& calls, const std::string& path, const std::string& data) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path, path.data(), path.size());
  const FileDescriptor fd(calls.socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0), calls.close);
  if (!fd.isOpen()) return errno;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  // A daemon that has stopped reading fills its queue: the send fails
  // with EAGAIN instead of waiting for room.
  const ssize_t sent = calls.sendto(fd.get(), data.data(), data.size(), MSG_DONTWAIT,
                                    reinterpret_cast<const sockaddr*>(&address), length);
  if (sent < 0) return errno;
  return static_cast<std::size_t>(sent) == data.size() ? 0 : EMSGSIZE;
}

// Whether a send's errno says that no daemon listens at the socket's path:
// nothing there, a socket no one holds (a daemon that ended), or a socket
// of another kind.
bool nobodyListens(int error) {
  return error == ENOENT || error == ENOTDIR || error == ECONNREFUSED || error == EPROTOTYPE;
}

}  // namespace

SystemLogCalls::SystemLogCalls()
    : socket(::socket), sendto(::sendto), close(::close), getpid(::getpid), getcwd(::getcwd) {}

const SystemLogCalls& systemLogsOwnCalls() {
  static const auto* const calls = new SystemLogCalls;  // never destroyed: a thread may still log as the process ends
  return *calls;
}

std::string journalDatagram(const std::vector<JournalField>& fields) {
  std::string datagram;
  for (const JournalField& field : fields) {
    if (field.value.find('\n') == std::string::npos) {
      datagram += field.name + "=" + field.value + "\n";
    } else {
      datagram += field.name + "\n" + littleEndian64(field.value.size()) + field.value + "\n";
    }
  }
  return datagram;
}

std::string syslogLine(pid_t pid, std::string_view text) {
  return "<" + std::to_string(kUserFacility | kSystemLogPriority) + ">" + kSystemLogIdentifier + "[" +
         std::to_string(pid) + "]: " + std::string(text);
}

SentTo sendToSystemLog(const SystemLogCalls& calls, const SystemLogMessage& message) noexcept {
  try {
    const int error = sendDatagram(calls, calls.journalSocket, journalDatagram(journalEntry(message)));
    if (error == 0) return SentTo::Journal;
    if (nobodyListens(error) &&
        sendDatagram(calls, calls.syslogSocket, syslogLine(calls.getpid(), message.text)) == 0) {
      return SentTo::Syslog;
    }
  } catch (...) {
    // Out of memory: the message is dropped, as any other that cannot go.
  }
  return SentTo::Nowhere;
}

}  // namespace keyinfo
