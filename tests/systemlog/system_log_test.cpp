// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "systemlog/system_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/datagram_listener.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using namespace std::string_literals;
using testing::DatagramListener;

const SystemLogMessage kMessage{"DONGLE GET KEY failed: DONGLE_READ_ERROR (op #7 in /srv/kvt_log)",
                                {{"KEYINFO_STATUS", "DONGLE_READ_ERROR"}, {"KEYINFO_KEY", "/tmp/a\nb.key"}}};

// kMessage as systemd-journald's native protocol carries it.
const std::string kJournalDatagram =
    "MESSAGE=DONGLE GET KEY failed: DONGLE_READ_ERROR (op #7 in /srv/kvt_log)\n"
    "PRIORITY=3\n"
    "SYSLOG_IDENTIFIER=keyinfo\n"
    "KEYINFO_STATUS=DONGLE_READ_ERROR\n"
    "KEYINFO_KEY\n\x0C\0\0\0\0\0\0\0/tmp/a\nb.key\n"s;

TEST(JournalDatagramTest, ValuesWithALineEndTakeTheBinaryFormWithTheirLengthLittleEndian) {
  const struct {
    JournalField field;
    std::string datagram;
  } cases[] = {
      {{"MESSAGE", "hello"}, "MESSAGE=hello\n"},
      {{"KEYINFO_DETAIL", ""}, "KEYINFO_DETAIL=\n"},
      {{"KEYINFO_KEY", "\x1B[31m\t="}, "KEYINFO_KEY=\x1B[31m\t=\n"},  // only an LF needs the binary form
      {{"KEYINFO_KEY", "\n"}, "KEYINFO_KEY\n\x01\0\0\0\0\0\0\0\n\n"s},
      {{"KEYINFO_KEY", std::string(299, 'k') + "\n"},
       "KEYINFO_KEY\n\x2C\x01\0\0\0\0\0\0"s + std::string(299, 'k') + "\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(journalDatagram({c.field}), c.datagram) << c.field.name << "=" << c.field.value;
  }
}

TEST(SyslogLineTest, LineIsTaggedWithTheProgramAndItsProcessAsUserErr) {
  EXPECT_EQ(syslogLine(4242, "DONGLE OPEN failed: DONGLE_NOT_FOUND (op #1 in /kvt_log)"),
            "<11>keyinfo[4242]: DONGLE OPEN failed: DONGLE_NOT_FOUND (op #1 in /kvt_log)");
}

class SystemLogTest : public ::testing::Test {
 protected:
  SystemLogTest() {
    calls.journalSocket = (dir / "journal").string();
    calls.syslogSocket = (dir / "log").string();
  }

  // Sends kMessage in a child, within a deadline: a send that waited fails
  // the test instead of holding it. Where it went, or nothing past the deadline.
  std::optional<SentTo> sendInTime() const {
    const int status = testing::exitStatusOfChild([this] { return static_cast<int>(sendToSystemLog(calls, kMessage)); },
                                                  std::chrono::seconds(5));
    if (status < 0) return std::nullopt;
    return static_cast<SentTo>(status);
  }

  testing::TempDir dir;
  SystemLogCalls calls;
  std::string syslogLineOfThisProcess = syslogLine(::getpid(), kMessage.text);
};

TEST_F(SystemLogTest, JournalThatListensGetsTheWholeEntryAsOneDatagram) {
  const DatagramListener journal(calls.journalSocket), syslog(calls.syslogSocket);
  ASSERT_TRUE(journal.listening() && syslog.listening());
  EXPECT_EQ(sendToSystemLog(calls, kMessage), SentTo::Journal);
  EXPECT_EQ(journal.receive(), kJournalDatagram);
  EXPECT_EQ(syslog.receive(std::chrono::milliseconds(0)), std::nullopt);
}

TEST_F(SystemLogTest, WhereNoJournalListensSyslogGetsOneLine) {
  const DatagramListener syslog(calls.syslogSocket);
  const struct {
    const char* journal;
    std::function<void(const std::string& path)> make;
  } cases[] = {
      {"nothing there", [](const std::string&) {}},
      {"the socket of a journal that ended", [](const std::string& path) { DatagramListener ended(path); }},
      {"a regular file", [](const std::string& path) { testing::writeFile(path, ""); }},
      {"a stream socket",
       [](const std::string& path) {
         const std::optional<sockaddr_un> address = testing::unixSocketAddress(path);
         ASSERT_TRUE(address);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);  // left open and listening for the test's life
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
         ASSERT_EQ(::listen(fd, 1), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.journal);
    const std::string journal = (dir / std::to_string(&c - cases)).string();
    c.make(journal);
    calls.journalSocket = journal;
    EXPECT_EQ(sendToSystemLog(calls, kMessage), SentTo::Syslog);
    EXPECT_EQ(syslog.receive(), syslogLineOfThisProcess);
  }
  calls.journalSocket = (dir / "not a folder" / "socket").string();  // ENOTDIR
  testing::writeFile(dir / "not a folder", "");
  EXPECT_EQ(sendToSystemLog(calls, kMessage), SentTo::Syslog);
}

TEST_F(SystemLogTest, WithNeitherDaemonTheMessageGoesNowhere) {
  EXPECT_EQ(sendToSystemLog(calls, kMessage), SentTo::Nowhere);
}

// A daemon stopped (SIGSTOP) while the messages keep coming: its queue
// fills up. The message is dropped at once, not sent elsewhere.
TEST_F(SystemLogTest, DaemonWhoseQueueIsFullCostsTheMessageAndNoWait) {
  const DatagramListener journal(calls.journalSocket), syslog(calls.syslogSocket);
  ASSERT_TRUE(journal.fill());
  EXPECT_EQ(sendInTime(), SentTo::Nowhere);
  EXPECT_EQ(syslog.receive(std::chrono::milliseconds(0)), std::nullopt);
  calls.journalSocket = (dir / "none").string();
  ASSERT_TRUE(syslog.fill());
  EXPECT_EQ(sendInTime(), SentTo::Nowhere);
}

TEST_F(SystemLogTest, OnlyAJournalThatNobodyHoldsSendsTheMessageToSyslog) {
  const DatagramListener syslog(calls.syslogSocket);
  const struct {
    int error;
    SentTo to;
  } cases[] = {
      {ENOENT, SentTo::Syslog},     {ENOTDIR, SentTo::Syslog}, {ECONNREFUSED, SentTo::Syslog},
      {EPROTOTYPE, SentTo::Syslog}, {EAGAIN, SentTo::Nowhere}, {EMSGSIZE, SentTo::Nowhere},
      {ENOBUFS, SentTo::Nowhere},   {EACCES, SentTo::Nowhere}, {EINTR, SentTo::Nowhere},
      {ENOMEM, SentTo::Nowhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::strerrorname_np(c.error));
    SystemLogCalls failing = calls;
    failing.sendto = [&c, real = calls.sendto, journal = calls.journalSocket](
                         int fd, const void* data, std::size_t count, int flags, const sockaddr* to, socklen_t length) {
      if (reinterpret_cast<const sockaddr_un*>(to)->sun_path != journal)
        return real(fd, data, count, flags, to, length);
      errno = c.error;
      return ssize_t{-1};
    };
    EXPECT_EQ(sendToSystemLog(failing, kMessage), c.to);
    EXPECT_EQ(syslog.receive(std::chrono::milliseconds(0)),
              c.to == SentTo::Syslog ? std::optional(syslogLineOfThisProcess) : std::nullopt);
  }
}

TEST_F(SystemLogTest, MessageThatCannotGoWholeGoesNowhere) {
  const DatagramListener journal(calls.journalSocket), syslog(calls.syslogSocket);
  SystemLogCalls failing = calls;
  failing.socket = [](int, int, int) {
    errno = EMFILE;
    return -1;
  };
  EXPECT_EQ(sendToSystemLog(failing, kMessage), SentTo::Nowhere);
  failing = calls;
  failing.sendto = [real = calls.sendto](int fd, const void* data, std::size_t count, int flags, const sockaddr* to,
                                         socklen_t length) { return real(fd, data, count / 2, flags, to, length); };
  EXPECT_EQ(sendToSystemLog(failing, kMessage), SentTo::Nowhere);
  calls.journalSocket = "/" + std::string(200, 'j');  // longer than a socket's address holds
  EXPECT_EQ(sendToSystemLog(calls, kMessage), SentTo::Nowhere);
  EXPECT_EQ(syslog.receive(std::chrono::milliseconds(0)), std::nullopt);
}

}  // namespace
}  // namespace keyinfo
