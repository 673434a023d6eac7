// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// The built keyinfo, run as a technician would.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "cli/keyinfo_runner.h"
#include "support/child_process.h"
#include "support/fake_key_memory.h"
#include "support/lease_holder.h"
#include "support/product_version.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

using testing::entry;
using testing::example;
using testing::fixture;
using testing::kDemoReport;
using testing::KeyinfoCliTest;
using testing::Outcome;
using testing::withoutTimes;
using testing::writeFile;

TEST_F(KeyinfoCliTest, DemoKeyShowsSixLinesWhateverTheArguments) {
  const std::string demo = example("demo.key");
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"--help"}, {"-v", "extra", ""}}) {
    const Outcome result = run(demo, arguments);
    EXPECT_EQ(result.out, kDemoReport);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
  }
  EXPECT_FALSE(boost::filesystem::exists(work / "kvt_log"));
}

TEST_F(KeyinfoCliTest, EachExampleAndFixtureKeyGivesItsReportMessageAndLog) {
  const std::string lines1to4 = "Dongle ID No.:   \nEnd Date:        \nDiagnostic Date: \nDiagnostic Code: \n";
  const struct {
    std::string key;
    std::string out;
    std::string err;
    std::string log;
  } cases[] = {
      {example("version_fails_twice.key"), kDemoReport, "", ""},
      {fixture("windows.key"), kDemoReport, "", ""},  // the demo key with a byte order mark and CRLF line ends
      {example("end_date_not_a_date.key"), lines1to4 + "Dongle Version:  1.4\n" + testing::kProductVersionLine,
       "Failed to query end date.\n",
       "-----------------------------------------------------\n"
       "op #1:\n"
       "operation: DONGLE QUERY EXPIRATION DATE\n"
       "time: T\n"
       "status/error code: 000-005\n"
       "status/error info: INVALID_DATE_ON_DONGLE\n"
       "Retrieving expiration date from dongle failed.\n"},
      {fixture("code_never_reads.key"),
       "Dongle ID No.:   \nEnd Date:        March 31, 2016\nDiagnostic Date: July 4, 2015\n"
       "Diagnostic Code: \nDongle Version:  1.4\n" +
           testing::kProductVersionLine,
       "Failed to query diagnostic code.\n", entry(1, "DONGLE GET KEY", "DONGLE_READ_ERROR", "")},
      {fixture("unnamed_status.key"),
       "Dongle ID No.:   \nEnd Date:        March 31, 2016\nDiagnostic Date: July 4, 2015\n"
       "Diagnostic Code: 00AB00C3\nDongle Version:  1.4\n" +
           testing::kProductVersionLine,
       "Failed to query dongle ID.\n", entry(1, "DONGLE GET SERIAL NUMBER", "Unrecognized error code", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    boost::filesystem::remove(work / "kvt_log");
    const Outcome result = run(c.key);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(log(), c.log);
  }
}

// The demo key's memory as an EEPROM holds it: word N at bytes 2N and 2N+1, low byte first.
std::string demoEeprom() {
  std::string bytes(std::size_t{2} * 54, '\0');
  for (const auto& [cell, word] : testing::demoKey().words) {
    bytes[std::size_t{2} * cell] = static_cast<char>(word & 0xFF);
    bytes[std::size_t{2} * cell + 1] = static_cast<char>(word >> 8);
  }
  return bytes;
}

TEST_F(KeyinfoCliTest, EepromDumpReadsAsTheDemoKeyUntilItsEnd) {
  writeFile(work / "eeprom.bin", demoEeprom());
  Outcome result = run((work / "eeprom.bin").string());
  EXPECT_EQ(result.out, kDemoReport);
  EXPECT_EQ(result.err, "");

  // Cut inside the year of the diagnostic date.
  writeFile(work / "eeprom.bin", demoEeprom().substr(0, 2 * 53 + 1));
  result = run((work / "eeprom.bin").string());
  EXPECT_EQ(result.err, "Failed to query diagnostic date.\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(log(),
            entry(1, "DONGLE QUERY CURRENT DATE", "CELL_OUT_OF_RANGE", "Retrieving current date from dongle failed."));
}

// A report that does not reach its reader is a failure like any other:
// told on standard error, with exit status 1; the log is as it would be.
TEST_F(KeyinfoCliTest, ReportThatCannotBeWrittenIsToldAndExitsOne) {
  const struct {
    const char* name;
    std::function<void()> output;
    std::string error;
  } cases[] = {
      {"a full device",
       [] {
         const int full = ::open("/dev/full", O_WRONLY);
         if (full < 0 || ::dup2(full, 1) < 0) ::_exit(127);
       },
       "No space left on device"},
      {"a closed stream", [] { ::close(1); }, "Bad file descriptor"},
      {"a pipe whose reader has gone",
       [] {
         int ends[2];
         if (::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0) ::_exit(127);
         ::close(ends[0]);
         static_cast<void>(::signal(SIGPIPE, SIG_DFL));  // keyinfo must ignore it itself
       },
       "Broken pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boost::filesystem::remove(work / "kvt_log");
    const Outcome result = run(example("end_date_not_a_date.key"), {}, c.output);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "Failed to query end date.\nFailed to report: write error: " + c.error + ".\n");
    EXPECT_EQ(log(), entry(1, "DONGLE QUERY EXPIRATION DATE", "INVALID_DATE_ON_DONGLE",
                           "Retrieving expiration date from dongle failed."));
  }
}

// A report written to a file that the file-size limit (ulimit -f) stops:
// keyinfo is not killed by SIGXFSZ, but tells of it as of any failed write.
TEST_F(KeyinfoCliTest, ReportPastTheFileSizeLimitIsToldAndExitsOne) {
  constexpr rlim_t kLimit = 100;  // under the report's length, over the message's
  const Outcome result = run(example("demo.key"), {}, [] {
    static_cast<void>(::signal(SIGXFSZ, SIG_DFL));  // keyinfo must ignore it itself
    const rlimit fileSize{kLimit, kLimit};
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) ::_exit(127);
  });
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "Failed to report: write error: File too large.\n");
  EXPECT_EQ(result.out, kDemoReport.substr(0, kLimit));
}

// With standard input closed, the log may be opened as descriptor 0: it
// takes the entry all the same.
TEST_F(KeyinfoCliTest, LogIsWrittenWithStandardInputClosed) {
  const Outcome result = run(example("end_date_not_a_date.key"), {}, [] { ::close(0); });
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(log(), entry(1, "DONGLE QUERY EXPIRATION DATE", "INVALID_DATE_ON_DONGLE",
                         "Retrieving expiration date from dongle failed."));
}

TEST_F(KeyinfoCliTest, NumberingContinuesAcrossRuns) {
  writeFile(work / "kvt_log", entry(41, "DONGLE GET KEY", "DONGLE_READ_ERROR", "") + "a note added by hand\n");
  run(example("end_date_not_a_date.key"));
  run(std::nullopt);
  EXPECT_EQ(log(), entry(41, "DONGLE GET KEY", "DONGLE_READ_ERROR", "") + "a note added by hand\n" +
                       entry(42, "DONGLE QUERY EXPIRATION DATE", "INVALID_DATE_ON_DONGLE",
                             "Retrieving expiration date from dongle failed.") +
                       entry(43, "DONGLE OPEN", "DONGLE_NOT_FOUND", "Opening dongle failed."));
}

// The test's own file access goes through the 64-bit calls, so that it holds
// whatever this build's off_t: without large-file support the log is still
// past 4 GiB, and only keyinfo fails.
constexpr off64_t kPastFourGiB = off64_t{5} << 30;

// The bytes of a file from `offset` to its end.
std::string tailOf(const boost::filesystem::path& path, off64_t offset) {
  const auto size = static_cast<off64_t>(boost::filesystem::file_size(path));
  std::string tail(static_cast<std::size_t>(size - offset), '\0');
  // O_RDONLY and, where off_t is 64 bits, O_LARGEFILE are both 0.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_LARGEFILE);  // NOLINT(misc-redundant-expression)
  const ssize_t count = ::pread64(fd, &tail[0], tail.size(), offset);
  ::close(fd);
  return tail.substr(0, count > 0 ? static_cast<std::size_t>(count) : 0);
}

// A log whose size does not fit 32 bits (sparse here): on a 32-bit target,
// only a build with large-file support can even ask for its size.
TEST_F(KeyinfoCliTest, NumberingContinuesInALogPastFourGiB) {
  const std::string earlier = entry(41, "DONGLE GET KEY", "DONGLE_READ_ERROR", "");
  const int fd = ::open((work / "kvt_log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_LARGEFILE, 0644);
  ASSERT_GE(fd, 0);
  const bool written =
      ::pwrite64(fd, earlier.data(), earlier.size(), kPastFourGiB) == static_cast<ssize_t>(earlier.size());
  const int error = errno;
  ::close(fd);
  if (!written && error == EFBIG) GTEST_SKIP() << "the file system here holds no file past 4 GiB";
  ASSERT_TRUE(written) << std::generic_category().message(error);
  EXPECT_EQ(run(std::nullopt).exitStatus, 1);
  EXPECT_EQ(withoutTimes(tailOf(work / "kvt_log", kPastFourGiB)),
            earlier + entry(42, "DONGLE OPEN", "DONGLE_NOT_FOUND", "Opening dongle failed."));
}

// Each packet that arrived at a SOCK_SEQPACKET socket: one a write(2).
std::vector<std::string> packetsAt(int socket) {
  std::vector<std::string> packets;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    packets.emplace_back(buffer, static_cast<std::size_t>(count));
  }
  return packets;
}

TEST_F(KeyinfoCliTest, MessageGoesOutInOneWrite) {
  const std::string missing = (work / "no-such-key").string();
  const struct {
    std::string key;
    std::string message;
  } cases[] = {
      {example("end_date_not_a_date.key"), "Failed to query end date.\n"},
      {missing, "Failed to open dongle: " + missing + ": no such file.\n"},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    run(c.key, {}, [&ends] {
      if (::dup2(ends[1], 2) < 0) ::_exit(127);
    });
    ::close(ends[1]);
    EXPECT_EQ(packetsAt(ends[0]), std::vector<std::string>{c.message});
    ::close(ends[0]);
  }
}

// A key's name reaches the terminal escaped: the message stays one line,
// nothing in the name can move the cursor, change colours or reorder the
// text, and what is shown maps back to one name.
TEST_F(KeyinfoCliTest, ControlBytesInTheKeysNameAreShownEscaped) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"no\nsuch", "no\\nsuch"},
      {"back\rover", "back\\rover"},
      {"\x1B[31mred\x1B[0m", "\\x1B[31mred\\x1B[0m"},
      {"tab\there\x7F", "tab\\there\\x7F"},
      {"csi\x9B"
       "31m",
       "csi\\x9B31m"},                                    // a C1 control as a raw byte
      {"next\xC2\x85line", "next\\xC2\\x85line"},         // NEL, a C1 control in UTF-8
      {"line\xE2\x80\xA8sep", "line\\xE2\\x80\\xA8sep"},  // U+2028
      {"yek.\xE2\x80\xAEtxt", "yek.\\xE2\\x80\\xAEtxt"},  // U+202E, which would show "txt.key"
      {"de\xCD\x8Fmo.key", "de\\xCD\\x8Fmo.key"},         // U+034F, which would show "demo.key"
      {"\\x1B[31m", "\\\\x1B[31m"},                       // the text of an escape, not an escape
      {"k\xC3\xA4se.key", "k\xC3\xA4se.key"},             // printable UTF-8 stays
  };
  for (const auto& c : cases) {
    const Outcome result = run(c.name);
    EXPECT_EQ(result.err, "Failed to open dongle: " + c.shown + ": no such file.\n");
    EXPECT_EQ(result.exitStatus, 1);
  }
}

// The seconds since the epoch that a log's first time line names, read as UTC.
std::time_t firstEntryTime(const std::string& log) {
  std::tm time{};
  const std::size_t line = log.find("\ntime: ");
  if (line == std::string::npos || ::strptime(log.c_str() + line + 7, "%m/%d/%Y %H:%M:%S", &time) == nullptr) {
    return -1;
  }
  return ::timegm(&time);
}

// Sets the variables in the child.
std::function<void()> withEnvironment(const std::vector<std::pair<const char*, std::string>>& variables) {
  return [variables] {
    // The forked child has one thread: changing its environment cannot race.
    for (const auto& [name, value] : variables) ::setenv(name, value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  };
}

class TimeZoneTest : public KeyinfoCliTest {
 protected:
  // Runs keyinfo without a key, as `beforeStart` prepares it, and checks
  // that it ended in time with its entry stamped `minutesAheadOfUtc` ahead
  // of UTC.
  void expectEntryTime(const std::function<void()>& beforeStart, std::time_t minutesAheadOfUtc);
};

void TimeZoneTest::expectEntryTime(const std::function<void()>& beforeStart, std::time_t minutesAheadOfUtc) {
  boost::filesystem::remove(work / "kvt_log");
  const std::time_t before = std::time(nullptr);
  const Outcome result = run(std::nullopt, {}, beforeStart);
  const std::time_t after = std::time(nullptr);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 1);
  const std::time_t logged = firstEntryTime(testing::readFile(work / "kvt_log")) - minutesAheadOfUtc * 60;
  EXPECT_GE(logged, before);
  EXPECT_LE(logged, after);
}

// Loading the time zone may wait for ever, wherever the C library finds it:
// a FIFO or an idle pipe named by TZ or under TZDIR, the rules file a TZ
// rule without dates reads (TZDIR/posixrules), a zone file under a lease
// whose holder never lets go. The entry's time is then UTC, after the zone's
// short bound, while a zone that loads gives its local time.
TEST_F(TimeZoneTest, ZoneThatWouldWaitGivesUtc) {
  const std::string fifo = (work / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zones = (work / "zones").string();
  boost::filesystem::create_directory(zones);
  ASSERT_EQ(::mkfifo((zones + "/Fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((zones + "/posixrules").c_str(), 0600), 0);
  ASSERT_TRUE(boost::filesystem::is_regular_file("/usr/share/zoneinfo/Asia/Kathmandu")) << "tzdata is missing";
  const std::string leased = (work / "Kathmandu").string();
  boost::filesystem::copy_file("/usr/share/zoneinfo/Asia/Kathmandu", leased);
  const testing::LeaseHolder leaseHolder(leased, testing::LeaseHolder::LetsGo::Never,
                                         testing::LeaseHolder::Lease::Write);
  const auto idlePipeAsInput = [] {
    int ends[2];  // the write end stays open in keyinfo too, so a read never ends
    if (::pipe(ends) != 0 || ::dup2(ends[0], 0) < 0) ::_exit(127);
    ::setenv("TZ", "/dev/stdin", 1);  // NOLINT(concurrency-mt-unsafe)
  };
  const struct {
    const char* name;
    std::function<void()> beforeStart;
    std::time_t minutesAheadOfUtc;
  } cases[] = {
      {"TZ names a FIFO", withEnvironment({{"TZ", fifo}}), 0},
      {"TZ names a FIFO after a colon", withEnvironment({{"TZ", ":" + fifo}}), 0},
      {"TZ names a FIFO under TZDIR", withEnvironment({{"TZDIR", zones}, {"TZ", "Fifo"}}), 0},
      {"TZ names standard input, an idle pipe", idlePipeAsInput, 0},
      {"a rule without dates reads a FIFO as TZDIR/posixrules", withEnvironment({{"TZDIR", zones}, {"TZ", "EST5EDT"}}),
       0},
      {"a made-up rule without dates", withEnvironment({{"TZDIR", zones}, {"TZ", "FOO9BAR"}}), 0},
      {"a made-up rule without dates, after a colon", withEnvironment({{"TZDIR", zones}, {"TZ", ":FOO9BAR"}}), 0},
      {"TZ names a zone file under a lease never let go", withEnvironment({{"TZ", leased}}), 0},
      {"TZ names a zone file", withEnvironment({{"TZ", "Asia/Kathmandu"}}), 5 * 60 + 45},
  };
  deadline = std::chrono::seconds(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name).find("lease") != std::string::npos && !leaseHolder.holding()) continue;
    expectEntryTime(c.beforeStart, c.minutesAheadOfUtc);
  }
  if (!leaseHolder.holding()) GTEST_SKIP() << "no lease can be taken here: the leased zone was not tried";
}

// Whether a resource limit holds for what a child starts: under qemu-user a
// stack limit does not, as qemu gives the program its own stack.
bool stackLimitHolds(rlim_t bytes) {
  return testing::exitStatusOfChild([bytes] {
           const rlimit limit{bytes, bytes};
           rlimit now{};
           return ::setrlimit(RLIMIT_STACK, &limit) == 0 && ::getrlimit(RLIMIT_STACK, &now) == 0 &&
                          now.rlim_cur == bytes
                      ? 0
                      : 1;
         }) == 0;
}

TEST_F(KeyinfoCliTest, SmallStackIsEnough) {
  using testing::kSmallStack;
  if (!stackLimitHolds(kSmallStack)) GTEST_SKIP() << "a stack limit does not hold here (as under qemu-user)";
  const Outcome result = run(example("demo.key"), {}, [] {
    const rlimit limit{kSmallStack, kSmallStack};
    if (::setrlimit(RLIMIT_STACK, &limit) != 0) ::_exit(126);
  });
  EXPECT_EQ(result.out, kDemoReport);
  EXPECT_EQ(result.exitStatus, 0);
}

// A time zone whose read waits for data that may never come: the kernel's
// trace pipe, a regular file. The entry's time is UTC.
TEST_F(TimeZoneTest, ZoneWhoseReadWaitsGivesUtc) {
  if (!runWithTracefs()) GTEST_SKIP() << "the tracing file system cannot be mounted here (it needs root and unshare)";
  deadline = std::chrono::seconds(5);
  expectEntryTime(withEnvironment({{"TZ", "/sys/kernel/tracing/trace_pipe"}}), 0);
}

// A key image whose read waits for data that may never come: the kernel's
// trace pipe, a regular file. Opening it fails at once.
TEST_F(KeyinfoCliTest, ImageWhoseReadWouldBlockIsAnOpenFailure) {
  if (!runWithTracefs()) GTEST_SKIP() << "the tracing file system cannot be mounted here (it needs root and unshare)";
  const std::string key = (work / "trace.key").string();
  boost::filesystem::create_symlink("/sys/kernel/tracing/trace_pipe", key);
  deadline = std::chrono::seconds(5);
  const Outcome result = run(key);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.err, "Failed to open dongle: " + key + ": reading it would block.\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(log(), entry(1, "DONGLE OPEN", "DONGLE_READ_ERROR", "Opening dongle failed."));
}

// Whether an address-space limit (`ulimit -v`) holds for a child: under
// qemu-user it does not, as qemu accepts RLIMIT_AS and ignores it.
bool addressSpaceLimitHolds() {
  constexpr rlim_t kLimit = rlim_t{64} << 20;
  return testing::exitStatusOfChild([] {
           const rlimit limit{kLimit, kLimit};
           if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
           void* block = ::mmap(nullptr, 4 * kLimit, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
           return block == MAP_FAILED ? 0 : 1;
         }) == 0;
}

// Limits the run's address space, as `ulimit -v` does.
std::function<void()> addressSpaceOf(rlim_t bytes) {
  return [bytes] {
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
  };
}

TEST_F(KeyinfoCliTest, RunningOutOfMemoryWhileOpeningTheKeyIsAnOpenFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime cannot start under an address-space limit";
#endif
  if (!addressSpaceLimitHolds()) GTEST_SKIP() << "an address-space limit does not hold here (as under qemu-user)";
  constexpr rlim_t kStep = rlim_t{256} * 1024;
  std::string everyCell;
  for (unsigned cell = 0; cell <= 65535; ++cell) everyCell += std::to_string(cell) + " 1\n";
  const std::string image = (work / "every-cell.key").string();
  writeFile(image, everyCell);
  // The floor: the smallest limit at which keyinfo runs the demo key in full.
  // Below it, the program loader or the C++ runtime cannot start.
  rlim_t floor = 0;
  for (rlim_t limit = 16 * kStep; floor == 0 && limit <= 256 * kStep; limit += kStep) {
    const Outcome demo = run(example("demo.key"), {}, addressSpaceOf(limit));
    if (demo.exitStatus == 0 && demo.out == kDemoReport) floor = limit;
  }
  ASSERT_NE(floor, 0U) << "keyinfo never ran under any limit up to 64 MiB";
  int outOfMemory = 0;
  for (rlim_t limit = floor; limit <= floor + 32 * kStep; limit += kStep) {
    SCOPED_TRACE(limit);
    boost::filesystem::remove(work / "kvt_log");
    const Outcome result = run(image, {}, addressSpaceOf(limit));
    ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << "no orderly end: " << result.err;
    if (result.exitStatus == 0) continue;
    ++outOfMemory;
    EXPECT_EQ(result.err, "Failed to open dongle: " + image + ": out of memory.\n");
    EXPECT_EQ(result.out, testing::kOnlyProductVersion);
    EXPECT_EQ(log(), entry(1, "DONGLE OPEN", "UNKNOWN_EXCEPTION", "Opening dongle failed."));
  }
  EXPECT_GT(outOfMemory, 0) << "memory never ran out: the limits prove nothing";
}

}  // namespace
}  // namespace keyinfo
