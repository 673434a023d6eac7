// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "reader/key_record_reader.h"

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/entry_recorder.h"
#include "support/fake_key_memory.h"

namespace keyinfo {
namespace {

using std::chrono::milliseconds;
using testing::RecordedEntry;
using Entries = std::vector<RecordedEntry>;

// Out-values preset to marks that no read produces, to show what a read touched.
struct Values {
  VersionNumber version{9, 9};
  CalendarDate date{9, 9, 9};
  std::string code = "unchanged";
  std::uint16_t keyId = 0x9999;
};

// Compares every field, not just the one a read is meant to fill, so a write to any other value
// shows up. Passing Values{} as expected states that the read touched nothing.
void expectSameValues(const Values& actual, const Values& expected) {
  EXPECT_EQ(actual.version.major, expected.version.major);
  EXPECT_EQ(actual.version.minor, expected.version.minor);
  EXPECT_EQ(actual.date.year, expected.date.year);
  EXPECT_EQ(actual.date.month, expected.date.month);
  EXPECT_EQ(actual.date.day, expected.date.day);
  EXPECT_EQ(actual.code, expected.code);
  EXPECT_EQ(actual.keyId, expected.keyId);
}

using Read = std::function<bool(KeyRecordReader&, Values&)>;
// Each wrapper hands the reader one member of Values and leaves the others at their marks. The
// common signature lets the tables below hold a read as data. The two date reads share `date`, so
// the later one overwrites the earlier.
const Read readKeyVersion = [](KeyRecordReader& r, Values& v) { return r.readKeyVersion(v.version); };
const Read readEndDate = [](KeyRecordReader& r, Values& v) { return r.readEndDate(v.date); };
const Read readDiagnosticDate = [](KeyRecordReader& r, Values& v) { return r.readDiagnosticDate(v.date); };
const Read readDiagnosticCode = [](KeyRecordReader& r, Values& v) { return r.readDiagnosticCode(v.code); };
const Read readKeyId = [](KeyRecordReader& r, Values& v) { return r.readKeyId(v.keyId); };

// Expected as the detail of a failed date read, whether a word cannot be read or the words form no
// date. The other operations log an empty detail.
const std::wstring kEndDateDetail = L"Retrieving expiration date from dongle failed.";
const std::wstring kDiagnosticDateDetail = L"Retrieving current date from dongle failed.";

// A reader over `key` that records into a log of its own and never waits: one per table row.
struct ReaderOnOwnLog {
  explicit ReaderOnOwnLog(testing::FakeKeyMemory memory) : key(std::move(memory)) {}

  testing::EntryRecorder log;
  testing::FakeKeyMemory key;
  // Declared last because members are initialised in declaration order and the reader is built
  // from `key` and `log`. The empty wait makes five failed attempts cost no time.
  KeyRecordReader reader{key, log, [](milliseconds) {}};
};

class KeyRecordReaderTest : public ::testing::Test {
 protected:
  testing::EntryRecorder log;
  testing::FakeKeyMemory key = testing::demoKey();
  std::vector<milliseconds> waits;
  // Records each wait instead of sleeping, so tests can check how many there were and how long
  // each was meant to be.
  KeyRecordReader reader{key, log, [this](milliseconds wait) { waits.push_back(wait); }};
};

TEST_F(KeyRecordReaderTest, EveryReadFillsItsValuesFromItsCells) {
  Values values;
  EXPECT_TRUE(readKeyVersion(reader, values));
  EXPECT_TRUE(readEndDate(reader, values));
  EXPECT_TRUE(readDiagnosticCode(reader, values));
  EXPECT_TRUE(readKeyId(reader, values));
  Values expected{{1, 4}, {2016, 3, 31}, "00AB00C3", 0x0C2F};
  expectSameValues(values, expected);
  // Read after the first comparison because it writes the same `date` member; done earlier, it
  // would hide what the end date read produced.
  EXPECT_TRUE(readDiagnosticDate(reader, values));
  expected.date = {2015, 7, 4};
  expectSameValues(values, expected);

  // Cells in the order of the reads above: version 14 and 15, end date 32 and 33, code 40 and 41,
  // identifier 0, diagnostic date 52 and 53. Each appears once, since a word that reads at the
  // first attempt is not read again.
  EXPECT_EQ(key.calls, (std::vector<std::uint16_t>{14, 15, 32, 33, 40, 41, 0, 52, 53}));
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(log.entries, Entries{});
}

TEST_F(KeyRecordReaderTest, WordThatReadsOnTheFifthAttemptCostsFourWaits) {
  // Four failures, then the fifth and last attempt succeeds. Each failure is followed by a wait of
  // 100 ms, and a word that recovers leaves no log entry.
  key.fail(0, 4, DONGLE_READ_ERROR);
  Values values;
  EXPECT_TRUE(readKeyId(reader, values));
  EXPECT_EQ(values.keyId, 0x0C2F);
  EXPECT_EQ(key.calls, std::vector<std::uint16_t>(5, 0));
  EXPECT_EQ(waits, std::vector<milliseconds>(4, milliseconds(100)));
  EXPECT_EQ(log.entries, Entries{});
}

TEST_F(KeyRecordReaderTest, WordThatNeverReadsFailsWithTheFifthStatus) {
  // Five different failures, then a success that must stay unused: a sixth attempt would make the
  // read return true. Distinct statuses show which one is logged, the fifth and not the first.
  key.failures[0] = {DONGLE_NOT_FOUND, 77, CELL_OUT_OF_RANGE, 999, DONGLE_READ_ERROR, SUCCESS};
  Values values;
  EXPECT_FALSE(readKeyId(reader, values));
  expectSameValues(values, Values{});
  EXPECT_EQ(key.calls, std::vector<std::uint16_t>(5, 0));
  // Five waits, not four: the last failed attempt is also followed by one, so giving up on a word
  // costs 500 ms.
  EXPECT_EQ(waits, std::vector<milliseconds>(5, milliseconds(100)));
  EXPECT_EQ(log.entries, (Entries{{L"DONGLE GET SERIAL NUMBER", DONGLE_READ_ERROR, L""}}));
}

TEST_F(KeyRecordReaderTest, FailedWordEndsItsOperationWithOneEntry) {
  const std::vector<std::uint16_t> five14(5, 14), five15(5, 15), five32(5, 32), five33(5, 33), five40(5, 40),
      five41(5, 41), five52(5, 52), five53(5, 53);
  // Builds the calls of a read whose first word succeeds at once and whose second fails five
  // times, as in 14, 15, 15, 15, 15, 15.
  const auto then = [](std::uint16_t first, std::vector<std::uint16_t> rest) {
    rest.insert(rest.begin(), first);
    return rest;
  };
  // The major number is stored before the minor one is read, so a failure at cell 15 leaves
  // version 1.9: 1 from the key and 9 from the preset. Dates and the code change only when both of
  // their words have been read.
  Values majorOnly;
  majorOnly.version.major = 1;
  const struct {
    const char* name;
    std::uint16_t failingCell;
    Read read;
    std::vector<std::uint16_t> calls;
    std::wstring operation;
    std::wstring detail;
    Values after;
  } cases[] = {
      {"version major", 14, readKeyVersion, five14, L"DONGLE QUERY VERSION", L"", Values{}},
      {"version minor", 15, readKeyVersion, then(14, five15), L"DONGLE QUERY VERSION", L"", majorOnly},
      {"end date month and day", 32, readEndDate, five32, L"DONGLE QUERY EXPIRATION DATE", kEndDateDetail, Values{}},
      {"end date year", 33, readEndDate, then(32, five33), L"DONGLE QUERY EXPIRATION DATE", kEndDateDetail, Values{}},
      {"diagnostic date month and day", 52, readDiagnosticDate, five52, L"DONGLE QUERY CURRENT DATE",
       kDiagnosticDateDetail, Values{}},
      {"diagnostic date year", 53, readDiagnosticDate, then(52, five53), L"DONGLE QUERY CURRENT DATE",
       kDiagnosticDateDetail, Values{}},
      {"code first word", 40, readDiagnosticCode, five40, L"DONGLE GET KEY", L"", Values{}},
      {"code second word", 41, readDiagnosticCode, then(40, five41), L"DONGLE GET KEY", L"", Values{}},
      {"key identifier", 0, readKeyId, std::vector<std::uint16_t>(5, 0), L"DONGLE GET SERIAL NUMBER", L"", Values{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeKeyMemory memory = testing::demoKey();
    // Five failures use up all the attempts for this cell; with four, the read would still
    // succeed.
    memory.fail(c.failingCell, 5, DONGLE_READ_ERROR);
    // A fresh log and key for each row, so the exact comparisons below see this row's entry and
    // calls alone.
    ReaderOnOwnLog run(memory);
    Values values;

    EXPECT_FALSE(c.read(run.reader, values));
    expectSameValues(values, c.after);
    EXPECT_EQ(run.key.calls, c.calls);
    EXPECT_EQ(run.log.entries, (Entries{{c.operation, DONGLE_READ_ERROR, c.detail}}));
  }
}

TEST_F(KeyRecordReaderTest, StoredDateThatIsNoCalendarDateFails) {
  const struct {
    const char* name;
    std::uint16_t firstCell, monthAndDay, year;
    Read read;
    std::wstring operation, detail;
  } cases[] = {
      {"end date 29 February 2015", 32, 229, 2015, readEndDate, L"DONGLE QUERY EXPIRATION DATE", kEndDateDetail},
      {"end date day 0 month 0", 32, 0, 2015, readEndDate, L"DONGLE QUERY EXPIRATION DATE", kEndDateDetail},
      {"diagnostic date year 10001", 52, 1231, 10001, readDiagnosticDate, L"DONGLE QUERY CURRENT DATE",
       kDiagnosticDateDetail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeKeyMemory memory;
    // The first cell holds month * 100 + day and the next one the year, so 229 and 2015 mean 29
    // February 2015. Both words read without error; the failure comes from decoding them, hence
    // INVALID_DATE_ON_DONGLE rather than a read status.
    memory.words = {{c.firstCell, c.monthAndDay}, {static_cast<std::uint16_t>(c.firstCell + 1), c.year}};
    ReaderOnOwnLog run(memory);
    Values values;

    EXPECT_FALSE(c.read(run.reader, values));
    // The date keeps its marks: an impossible date is refused before any part of it reaches the
    // caller.
    expectSameValues(values, Values{});
    EXPECT_EQ(run.log.entries, (Entries{{c.operation, INVALID_DATE_ON_DONGLE, c.detail}}));
  }
}

TEST_F(KeyRecordReaderTest, CodeIsBothWordsInFourHexDigitsEach) {
  const struct {
    std::uint16_t first, second;
    const char* code;
  } cases[] = {
      {0xAB, 0xC3, "00AB00C3"},     {0, 0xAB, "000000AB"},      {0, 0, "00000000"},
      {0xFFFF, 0x1234, "FFFF1234"}, {0xabc, 0xdef, "0ABC0DEF"},
  };
  for (const auto& c : cases) {
    // Changes the fixture's key after the reader was built on it. Every row must therefore be read
    // afresh; a word remembered from the row before would give the wrong code.
    key.words[40] = c.first;
    key.words[41] = c.second;
    Values values;
    EXPECT_TRUE(readDiagnosticCode(reader, values));
    // Each word is padded on its own, so 0xAB and 0xC3 give 00AB00C3 and not ABC3. Letters are
    // upper case.
    EXPECT_EQ(values.code, c.code);
  }
}

TEST_F(KeyRecordReaderTest, OutOfMemoryBecomesUnknownException) {
  key.outOfMemoryCells = {33};
  Values values;
  EXPECT_FALSE(readEndDate(reader, values));
  expectSameValues(values, Values{});
  // Cell 33 is tried once: running out of memory ends the operation at once, unlike a failed
  // status, which is retried.
  EXPECT_EQ(key.calls, (std::vector<std::uint16_t>{32, 33}));
  // The general text replaces the detail that other end date failures carry, while the operation
  // name stays the same.
  EXPECT_EQ(log.entries, (Entries{{L"DONGLE QUERY EXPIRATION DATE", UNKNOWN_EXCEPTION, L"Unknown exception caught."}}));
}

// The real wait, through Boost.Thread. On a 32-bit target keyinfo's time_t
// is 64 bits and that of Debian's compiled Boost.Thread 32: a wait that hands
// a timespec to the library (no_interruption_point::sleep_for does) returns
// at once there. Bounded below only, so a busy machine cannot fail it.
TEST(RealWaitTest, FailedAttemptIsFollowedByAtLeastOneHundredMilliseconds) {
  const testing::EntryRecorder log;
  testing::FakeKeyMemory key;
  key.fail(0, 1, DONGLE_TIMEOUT);
  // No wait is passed, so the reader uses its default, the one under test here.
  KeyRecordReader reader(key, log);
  std::uint16_t keyId = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(reader.readKeyId(keyId));
  // The cast truncates, so 99.9 ms counts as 99 and fails the check. The steady clock keeps
  // changes to the system time out of the measurement.
  const auto waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(waited.count(), 100);
}

}  // namespace
}  // namespace keyinfo
