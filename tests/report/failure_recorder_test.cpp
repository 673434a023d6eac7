// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "report/failure_recorder.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "report/key_info_report.h"
#include "support/datagram_listener.h"
#include "support/fake_key_memory.h"
#include "support/log_calls.h"
#include "support/log_support.h"
#include "support/temp_dir.h"

namespace keyinfo {

// Checks the message that a failed operation sends to the system log, and the recorder that sends
// it. The first tests call failureMessage and messageIdOf directly; the fixture's tests run a
// FailureRecorder over a log in a temporary folder and read the datagram back from a listener on a
// socket there. A listener has to be bound before the recorder runs, or there is nothing to
// receive. The last test compares whole report runs with and without the recorder. Field
// comparison and printing stand outside the unnamed namespace, where GoogleTest can find them by
// argument-dependent lookup.
inline bool operator==(const JournalField& one, const JournalField& other) {
  return one.name == other.name && one.value == other.value;
}
// PrintToString quotes and escapes the value, so a field with a line end or an escape byte stays
// readable in a failed comparison.
inline void PrintTo(const JournalField& field, std::ostream* out) {
  *out << field.name << "=" << ::testing::PrintToString(field.value);
}

namespace {

using Fields = std::vector<JournalField>;

// Its operation and detail have to equal testing::kOperation and testing::kDetail, because the
// test of the written entry passes these in and compares the file with those.
const FailedOperation kEndDate{L"DONGLE QUERY EXPIRATION DATE", INVALID_DATE_ON_DONGLE,
                               L"Retrieving expiration date from dongle failed."};

// The outcome decides how the text ends: a number gives "(op #12 in ...)", an error without a
// number gives "(no entry in ...: EACCES)", and then KEYINFO_LOG_ERROR stands in place of both
// KEYINFO_LOG and KEYINFO_ENTRY. Entry number 0 still counts as an entry, so what matters is
// whether the optional holds a number, not which one. An empty detail leaves out KEYINFO_DETAIL.
TEST(FailureMessageTest, MessageTellsTheFailureAndWhereItsEntryWent) {
  const struct {
    const char* name;
    FailedOperation failure;
    EntryOutcome outcome;
    std::string logPath;
    // No value and an empty string differ: the first leaves KEYINFO_KEY out, the second gives the
    // field with an empty value.
    std::optional<std::string> keyPath;
    std::string text;
    // Compared as a vector, so the order of the fields counts too.
    Fields fields;
  } cases[] = {
      {"an entry written",
       kEndDate,
       {12, {}},
       "/home/tech/kvt_log",
       "/home/tech/demo.key",
       "DONGLE QUERY EXPIRATION DATE failed: INVALID_DATE_ON_DONGLE (op #12 in /home/tech/kvt_log)",
       {{"MESSAGE_ID", "d3592dd81bb1413680969589fab59138"},
        {"KEYINFO_OPERATION", "DONGLE QUERY EXPIRATION DATE"},
        {"KEYINFO_STATUS", "INVALID_DATE_ON_DONGLE"},
        {"KEYINFO_STATUS_CODE", "1006"},
        {"KEYINFO_DETAIL", "Retrieving expiration date from dongle failed."},
        {"KEYINFO_KEY", "/home/tech/demo.key"},
        {"KEYINFO_LOG", "/home/tech/kvt_log"},
        {"KEYINFO_ENTRY", "12"}}},
      {"no entry, no detail, no key named",
       {L"DONGLE GET SERIAL NUMBER", DONGLE_ACCESS_DENIED, L""},
       {std::nullopt, callFailed(EACCES)},
       "/kvt_log",
       std::nullopt,
       "DONGLE GET SERIAL NUMBER failed: DONGLE_ACCESS_DENIED (no entry in /kvt_log: EACCES)",
       {{"MESSAGE_ID", "b7f7437bf2ff4a769140230adb7fd467"},
        {"KEYINFO_OPERATION", "DONGLE GET SERIAL NUMBER"},
        {"KEYINFO_STATUS", "DONGLE_ACCESS_DENIED"},
        {"KEYINFO_STATUS_CODE", "2"},
        {"KEYINFO_LOG_ERROR", "EACCES"}}},
      {"a key named by a variable that is set but empty",
       {L"DONGLE OPEN", DONGLE_NOT_FOUND, L"Opening dongle failed."},
       {1, {}},
       "/kvt_log",
       std::string(),
       "DONGLE OPEN failed: DONGLE_NOT_FOUND (op #1 in /kvt_log)",
       {{"MESSAGE_ID", "baff859c54274f3aa5ba55d0b3cdf576"},
        {"KEYINFO_OPERATION", "DONGLE OPEN"},
        {"KEYINFO_STATUS", "DONGLE_NOT_FOUND"},
        {"KEYINFO_STATUS_CODE", "1"},
        {"KEYINFO_DETAIL", "Opening dongle failed."},
        {"KEYINFO_KEY", ""},
        {"KEYINFO_LOG", "/kvt_log"},
        {"KEYINFO_ENTRY", "1"}}},
      {"a status the log does not know",
       {L"DONGLE GET KEY", 42, L""},
       {0, {}},
       "/srv/kvt_log",
       "k.key",
       "DONGLE GET KEY failed: Unrecognized error code (op #0 in /srv/kvt_log)",
       {{"MESSAGE_ID", "fe552b87a3024581b3cc783df3e5e9ed"},
        {"KEYINFO_OPERATION", "DONGLE GET KEY"},
        {"KEYINFO_STATUS", "Unrecognized error code"},
        {"KEYINFO_STATUS_CODE", "42"},
        {"KEYINFO_KEY", "k.key"},
        {"KEYINFO_LOG", "/srv/kvt_log"},
        {"KEYINFO_ENTRY", "0"}}},
      // Escaped in the text as on standard error; as they are in the fields.
      {"names with line ends and escapes",
       {L"DONGLE OPEN", DONGLE_NOT_FOUND, L"Opening dongle failed."},
       {3, {}},
       "/tmp/a\nb\x1B[2J/kvt_log",
       "/tmp/\x1B]0;x\a\xE2\x80\xAE.key",
       "DONGLE OPEN failed: DONGLE_NOT_FOUND (op #3 in /tmp/a\\nb\\x1B[2J/kvt_log)",
       {{"MESSAGE_ID", "baff859c54274f3aa5ba55d0b3cdf576"},
        {"KEYINFO_OPERATION", "DONGLE OPEN"},
        {"KEYINFO_STATUS", "DONGLE_NOT_FOUND"},
        {"KEYINFO_STATUS_CODE", "1"},
        {"KEYINFO_DETAIL", "Opening dongle failed."},
        {"KEYINFO_KEY", "/tmp/\x1B]0;x\a\xE2\x80\xAE.key"},
        {"KEYINFO_LOG", "/tmp/a\nb\x1B[2J/kvt_log"},
        {"KEYINFO_ENTRY", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SystemLogMessage message = failureMessage(c.failure, c.outcome, c.logPath, c.keyPath);
    EXPECT_EQ(message.text, c.text);
    EXPECT_EQ(message.fields, c.fields);
  }
}

// The ids go into a set, so two statuses sharing one would leave it smaller than the table.
// Statuses outside the table, here 999 and 1000, have one common id that no known failure may use.
TEST(FailureMessageTest, EachStatusHasAMessageIdOfItsOwn) {
  std::set<std::string> ids;
  for (const StatusName& known : kStatusNames) {
    // The count after the loop subtracts 1 for this skipped row, so SUCCESS has to stand in
    // kStatusNames exactly once.
    if (known.status == SUCCESS) continue;
    const std::string id = messageIdOf(known.status);
    EXPECT_EQ(id.size(), 32U) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), std::size(kStatusNames) - 1);
  EXPECT_EQ(ids.count(messageIdOf(999)), 0U) << "a status the log does not know shares an id";
  EXPECT_STREQ(messageIdOf(999), messageIdOf(1000));
}

// Both socket paths lie in the temporary folder, which keeps the messages away from the machine's
// own journal and syslog. Nothing listens on either until a test binds a DatagramListener to it.
class FailureRecorderTest : public ::testing::Test {
 protected:
  FailureRecorderTest() {
    calls.journalSocket = (dir / "journal").string();
    calls.syslogSocket = (dir / "log").string();
  }

  // The order of these members matters: logPath is built from dir, and log from logPath.
  testing::TempDir dir;
  boost::filesystem::path logPath = dir / "kvt_log";
  OperationLog log{logPath, testing::logCalls()};
  SystemLogCalls calls;
};

// The value of `name` in a datagram of the journal's native protocol,
// where it is in the text form.
std::string fieldOf(const std::string& datagram, const std::string& name) {
  // The leading line end and the "=" make the match a whole field name, so KEYINFO_LOG does not
  // match KEYINFO_LOG_ERROR. The 2 added below skips those two characters: with KEYINFO_ENTRY (13
  // characters) found at 10, the value starts at 25.
  const std::size_t start = datagram.find("\n" + name + "=");
  if (start == std::string::npos) return "(none)";
  const std::size_t value = start + name.size() + 2;
  // Without a closing line end the count becomes huge, and substr then stops at the end of the
  // datagram.
  return datagram.substr(value, datagram.find('\n', value) - value);
}

TEST_F(FailureRecorderTest, EntryGoesToTheLogAndItsNumberToTheJournal) {
  const testing::DatagramListener journal(calls.journalSocket);
  const FailureRecorder recorder(log, "/keys/k.key", calls);
  recorder.appendEntry(kEndDate.operation, kEndDate.status, kEndDate.detail);
  EXPECT_EQ(testing::readFile(logPath),
            testing::entryText(1, testing::kOperation, INVALID_DATE_ON_DONGLE, testing::kDetail));
  // If no datagram came, the empty string makes fieldOf answer "(none)", and the comparisons fail
  // with a readable message.
  const std::string datagram = journal.receive().value_or("");
  EXPECT_EQ(fieldOf(datagram, "KEYINFO_LOG"), logPath.string());
  EXPECT_EQ(fieldOf(datagram, "KEYINFO_ENTRY"), "1");
  EXPECT_EQ(fieldOf(datagram, "KEYINFO_KEY"), "/keys/k.key");
}

TEST_F(FailureRecorderTest, EntryTheLogRefusesIsToldToTheJournalWithWhy) {
  const testing::DatagramListener journal(calls.journalSocket);
  // A directory in the log's place cannot be opened for writing, which gives EISDIR without any
  // faked call.
  boost::filesystem::create_directory(logPath);
  FailureRecorder(log, std::nullopt, calls).appendEntry(kEndDate.operation, kEndDate.status, kEndDate.detail);
  const std::string datagram = journal.receive().value_or("");
  EXPECT_EQ(fieldOf(datagram, "KEYINFO_LOG_ERROR"), "EISDIR");
  EXPECT_EQ(fieldOf(datagram, "KEYINFO_ENTRY"), "(none)");
  EXPECT_EQ(fieldOf(datagram, "KEYINFO_KEY"), "(none)");
}

// A log named from the working folder is named in the message from the
// root, as that folder makes it: a folder whose path outgrows a first
// guess at its length too; a folder that is unknown (removed) leaves the
// name as it was given.
TEST_F(FailureRecorderTest, LogOfTheWorkingFolderIsNamedFromTheRoot) {
  const std::string longFolder = "/" + std::string(5000, 'f');
  const struct {
    const char* name;
    std::optional<std::string> folder;  // nothing: unknown
    std::string named;
  } cases[] = {
      {"a folder", std::string("/home/tech"), "/home/tech/kvt_log"},
      {"a folder with a long path", longFolder, longFolder + "/kvt_log"},
      {"a folder that was removed", std::nullopt, "./kvt_log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::DatagramListener journal(calls.journalSocket);
    SystemLogCalls inFolder = calls;
    // Behaves as getcwd does: a buffer without room for the path and its terminating null gets
    // ERANGE, so "/home/tech" needs 11 bytes. A caller has to retry with a larger buffer for the
    // long folder, while ENOENT is final.
    inFolder.getcwd = [&c](char* buffer, std::size_t size) -> char* {
      errno = c.folder ? ERANGE : ENOENT;
      if (!c.folder || c.folder->size() >= size) return nullptr;
      return std::strcpy(buffer, c.folder->c_str());
    };
    LogCalls nowhere = testing::logCalls();  // nothing is written in this process's own working folder
    nowhere.openat = [](int, const char*, int, mode_t) {
      errno = ENOENT;
      return -1;
    };
    const OperationLog relative("./kvt_log", nowhere);
    FailureRecorder(relative, std::nullopt, inFolder).appendEntry(L"DONGLE GET KEY", DONGLE_READ_ERROR, L"");
    const std::string datagram = journal.receive().value_or("");
    // The colon after the name belongs to the "no entry in" form of the text, which this test gets
    // because openat fails.
    EXPECT_NE(datagram.find(" in " + c.named + ": "), std::string::npos) << datagram.substr(0, 300);
    // A Unix socket cannot be bound to a path that exists, so the name is cleared for the next
    // case's listener.
    boost::filesystem::remove(dir / "journal");
  }
}

// A run whose end date is not a date: what it prints, its exit status and
// its entry are the same whatever becomes of the system-log message.
TEST_F(FailureRecorderTest, RunIsTheSameWhateverTheSystemLogDoes) {
  // Joins the exit status, both output streams and the log's bytes into one string, so a single
  // comparison covers them together.
  const auto run = [this](const OperationRecorder& recorder) {
    const testing::FakeKeyMemory key = testing::endDateNotADateKey();
    // Each run must start without a log; otherwise its entry would follow the previous one with a
    // higher number, and the strings would differ for that reason alone.
    boost::filesystem::remove(logPath);
    std::ostringstream out, err;
    const int status = runKeyInfoReport(OpenedKey{std::make_unique<testing::FakeKeyMemory>(key), SUCCESS, {}}, recorder,
                                        out, err, [](std::chrono::milliseconds) {});
    return std::to_string(status) + "\n" + out.str() + err.str() + testing::readFile(logPath);
  };
  // The log itself serves as recorder here, giving the result without any system-log message.
  const std::string alone = run(log);
  EXPECT_EQ(run(FailureRecorder(log, "k.key", calls)), alone) << "no daemon";
  // Bound only now, because the run before needs both sockets to be absent.
  const testing::DatagramListener journal(calls.journalSocket), syslog(calls.syslogSocket);
  EXPECT_EQ(run(FailureRecorder(log, "k.key", calls)), alone) << "a journal that listens";
  // Asserted, since with room left in the queue the last run would only repeat the one before it.
  ASSERT_TRUE(journal.fill());
  EXPECT_EQ(run(FailureRecorder(log, "k.key", calls)), alone) << "a journal whose queue is full";
}

}  // namespace
}  // namespace keyinfo
