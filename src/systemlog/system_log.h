// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// The system's own log: the journal, or syslog where no journal listens.
// A message goes out in one send that never waits, and is dropped on any
// failure: what the system's log misses changes nothing of the run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>
#include <sys/types.h>

#include "common/file_descriptor.h"

namespace keyinfo {

// One field of a journal entry: an upper-case name ("KEYINFO_STATUS") and a
// value of any bytes, line ends included.
struct JournalField {
  std::string name;
  std::string value;
};

// One message for the system's log: its text, one line, and the journal's
// fields besides MESSAGE, PRIORITY and SYSLOG_IDENTIFIER.
struct SystemLogMessage {
  std::string text;
  std::vector<JournalField> fields;
};

// The journal's priority for a message (syslog's "err") and the name it is
// logged under.
constexpr int kSystemLogPriority = 3;
constexpr const char* kSystemLogIdentifier = "keyinfo";

// Every call and place through which a message reaches the system's log,
// the system's own by default; a test points the sockets elsewhere, or
// replaces a call to fail it.
struct SystemLogCalls {
  SystemLogCalls();  // the system's own

  std::string journalSocket = "/run/systemd/journal/socket";  // systemd-journald's native protocol
  std::string syslogSocket = "/dev/log";                      // a syslog daemon's datagrams
  std::function<int(int domain, int type, int protocol)> socket;
  std::function<ssize_t(int fd, const void* data, std::size_t count, int flags, const struct sockaddr* to,
                        socklen_t length)>
      sendto;
  CloseCall close;
  std::function<pid_t()> getpid;
  std::function<char*(char* buffer, std::size_t size)> getcwd;  // the working folder, for the log's path in a message
};

// The system's own calls, built the first time they are asked for: a run
// whose key reads well never builds them.
const SystemLogCalls& systemLogsOwnCalls();

// Where a message went.
enum class SentTo { Journal, Syslog, Nowhere };

// `fields` in the journal's native protocol, as one datagram: NAME=value
// and an LF for a value without a line end; else NAME, an LF, the value's
// length as 64 bits, little-endian, the value and an LF.
std::string journalDatagram(const std::vector<JournalField>& fields);

// `text` as a traditional syslog line from process `pid`: facility user,
// severity err, tagged "keyinfo[PID]: ". No time stamp: the daemon adds its
// own.
std::string syslogLine(pid_t pid, std::string_view text);

// Sends `message` to systemd-journald as one datagram; where no journal
// listens (no socket, or no one on it), to syslog's socket as one line;
// else nowhere. Each send is one datagram that never waits: a daemon whose
// queue is full, or any other failure, drops the message.
SentTo sendToSystemLog(const SystemLogCalls& calls, const SystemLogMessage& message) noexcept;

}  // namespace keyinfo
