// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "report/key_info_report.h"

#include <cerrno>

#include <sstream>

#include <gtest/gtest.h>

#include "support/entry_recorder.h"
#include "support/fake_key_memory.h"
#include "support/product_version.h"

namespace keyinfo {
namespace {

using testing::FakeKeyMemory;
using testing::RecordedEntry;
using Entries = std::vector<RecordedEntry>;

// Runs the whole report against fake key memory and checks its four results together: exit status,
// standard output, standard error and the entries recorded. An OpenedKey goes into
// runKeyInfoReport, which reads the values, lets go of the key and then prints. The tests cover a
// full read, a failure at each value, zero values, a key that does not open and a stream that
// cannot be written. Small KeyMemory classes stand in where a test has to watch the key's reads or
// the moment it is destroyed.
struct Outcome {
  int exitStatus;
  std::string out;
  std::string err;
  Entries log;
};

// Entries add up in the one recorder and Outcome copies them as they stand, so a second run in the
// same test would also show the entries of the first.
class KeyInfoReportTest : public ::testing::Test {
 protected:
  Outcome run(OpenedKey key) {
    std::ostringstream out, err;
    const int status = runKeyInfoReport(std::move(key), log, out, err, [](std::chrono::milliseconds) {});
    return Outcome{status, out.str(), err.str(), log.entries};
  }

  // The run reads a copy, so the calls it makes are not recorded in the caller's fake; a test that
  // needs them uses BorrowedKey.
  Outcome run(const FakeKeyMemory& memory) {
    return run(OpenedKey{std::make_unique<FakeKeyMemory>(memory), SUCCESS, {}});
  }

  testing::EntryRecorder log;
};

// Key memory that reads through a fake the test keeps: the run lets go of
// the key, and the fake's record of calls outlives it.
class BorrowedKey final : public KeyMemory {
 public:
  // Holds only a reference, so the fake has to outlive the run.
  explicit BorrowedKey(FakeKeyMemory& memory) : memory_(memory) {}
  KeyStatus readWord(std::uint16_t cell, std::uint16_t& value) override { return memory_.readWord(cell, value); }

 private:
  FakeKeyMemory& memory_;
};

// Builds the expected output in printed order. An empty value still leaves its label and the
// padding after it.
std::string report(const char* id, const char* end, const char* diagnostic, const char* code, const char* version) {
  return std::string("Dongle ID No.:   ") + id + "\n" + "End Date:        " + end + "\n" +
         "Diagnostic Date: " + diagnostic + "\n" + "Diagnostic Code: " + code + "\n" + "Dongle Version:  " + version +
         "\n" + testing::kProductVersionLine;
}

// The expected text is written out in full, so this test also checks the layout that report()
// assumes.
TEST_F(KeyInfoReportTest, EveryValueReads) {
  const Outcome result = run(testing::demoKey());
  EXPECT_EQ(result.out,
            "Dongle ID No.:   0C2F\n"
            "End Date:        March 31, 2016\n"
            "Diagnostic Date: July 4, 2015\n"
            "Diagnostic Code: 00AB00C3\n"
            "Dongle Version:  1.4\n" +
                testing::kProductVersionLine);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.log, Entries{});
}

// The rows follow the order of reading, which is not the order of printing: version, end date,
// diagnostic date, diagnostic code, ID. Each row's report keeps the values read before the
// failure, so a failing cell 41 still leaves both dates and version 1.4. The exit status stays 0,
// because the report itself was printed.
TEST_F(KeyInfoReportTest, FirstFailureStopsGatheringAndIsToldOnce) {
  const std::wstring endDateDetail = L"Retrieving expiration date from dongle failed.";
  const std::wstring diagnosticDateDetail = L"Retrieving current date from dongle failed.";
  const struct {
    // Cells 14 and 15 both belong to the version, and a failure of either has the same result.
    std::uint16_t failingCell;
    const char* message;
    std::string report;
    RecordedEntry log;  // the one entry of the failed operation
  } cases[] = {
      {14, "Failed to query version.", report("", "", "", "", ""),
       RecordedEntry{L"DONGLE QUERY VERSION", DONGLE_READ_ERROR, L""}},
      {15, "Failed to query version.", report("", "", "", "", ""),
       RecordedEntry{L"DONGLE QUERY VERSION", DONGLE_READ_ERROR, L""}},
      {33, "Failed to query end date.", report("", "", "", "", "1.4"),
       RecordedEntry{L"DONGLE QUERY EXPIRATION DATE", DONGLE_READ_ERROR, endDateDetail}},
      {52, "Failed to query diagnostic date.", report("", "March 31, 2016", "", "", "1.4"),
       RecordedEntry{L"DONGLE QUERY CURRENT DATE", DONGLE_READ_ERROR, diagnosticDateDetail}},
      {41, "Failed to query diagnostic code.", report("", "March 31, 2016", "July 4, 2015", "", "1.4"),
       RecordedEntry{L"DONGLE GET KEY", DONGLE_READ_ERROR, L""}},
      {0, "Failed to query dongle ID.", report("", "March 31, 2016", "July 4, 2015", "00AB00C3", "1.4"),
       RecordedEntry{L"DONGLE GET SERIAL NUMBER", DONGLE_READ_ERROR, L""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    FakeKeyMemory key = testing::demoKey();
    key.fail(c.failingCell, 5, DONGLE_READ_ERROR);
    // A recorder of its own for each case, since the fixture's would still hold the entries of the
    // earlier ones.
    const testing::EntryRecorder caseLog;
    std::ostringstream out, err;
    const int status = runKeyInfoReport(OpenedKey{std::make_unique<BorrowedKey>(key), SUCCESS, {}}, caseLog, out, err,
                                        [](std::chrono::milliseconds) {});

    EXPECT_EQ(err.str(), std::string(c.message) + "\n");
    EXPECT_EQ(out.str(), c.report);
    EXPECT_EQ(status, 0);
    // Can be asked after the run because BorrowedKey passed the reads on to this fake.
    EXPECT_EQ(key.calls.back(), c.failingCell) << "no read after the failing one";
    EXPECT_EQ(caseLog.entries, Entries{c.log});
  }
}

// Here the cells read well but do not make a date. The status and detail go to the log entry, and
// standard error gets only the short message.
TEST_F(KeyInfoReportTest, FailureMessageGoesToStandardErrorAsOneLine) {
  const Outcome result = run(testing::endDateNotADateKey());
  EXPECT_EQ(result.err, "Failed to query end date.\n");
  EXPECT_EQ(result.out, report("", "", "", "", "1.4"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.log, (Entries{{L"DONGLE QUERY EXPIRATION DATE", INVALID_DATE_ON_DONGLE,
                                  L"Retrieving expiration date from dongle failed."}}));
}

// A zero that was read is a value, not a failure, so nothing goes to standard error. The ID and
// the version print empty, while the diagnostic code prints its eight zeros.
TEST_F(KeyInfoReportTest, ZeroValuesThatReadPrintEmpty) {
  FakeKeyMemory key = testing::demoKey();
  key.words[0] = 0;
  key.words[15] = 0;  // version 1.0
  key.words[40] = 0;
  key.words[41] = 0;
  const Outcome result = run(key);
  EXPECT_EQ(result.out, report("", "March 31, 2016", "July 4, 2015", "00000000", ""));
  EXPECT_EQ(result.err, "");
}

// Key memory that writes a mark on the report's stream when it is let go.
class MarkingKey final : public KeyMemory {
 public:
  explicit MarkingKey(std::ostream& out) : out_(out), memory_(testing::demoKey()) {}
  // Writes to the stream while being destroyed, so the stream has to outlive the key.
  ~MarkingKey() override { out_ << "[key let go]\n"; }
  KeyStatus readWord(std::uint16_t cell, std::uint16_t& value) override { return memory_.readWord(cell, value); }

 private:
  std::ostream& out_;
  FakeKeyMemory memory_;
};

// The mark and the report share one stream, so their order in the text is the order of events: a
// key held until after printing would put its mark last.
TEST_F(KeyInfoReportTest, KeyIsLetGoBeforeTheReport) {
  std::ostringstream out, err;
  runKeyInfoReport(OpenedKey{std::make_unique<MarkingKey>(out), SUCCESS, {}}, log, out, err);
  EXPECT_EQ(out.str(), "[key let go]\n" + report("0C2F", "March 31, 2016", "July 4, 2015", "00AB00C3", "1.4"));
}

// The reason given with the key goes to standard error with a full stop added, while the log entry
// has its own fixed detail. The report is still printed, with its values empty.
TEST_F(KeyInfoReportTest, KeyThatCannotBeOpenedIsToldLoggedAndExitsOne) {
  const Outcome result = run(OpenedKey{nullptr, DONGLE_NOT_FOUND, "KEYINFO_KEY is not set"});
  EXPECT_EQ(result.err, "Failed to open dongle: KEYINFO_KEY is not set.\n");
  EXPECT_EQ(result.out, report("", "", "", "", ""));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.log, (Entries{{L"DONGLE OPEN", DONGLE_NOT_FOUND, L"Opening dongle failed."}}));
}

// A stream that fails says nothing of why; the reason is given where the
// system gives one (the command-line tests show those).
TEST_F(KeyInfoReportTest, ReportThatCannotBeWrittenIsToldAndExitsOne) {
  std::ostringstream out, err;
  // With badbit set, every write to the stream fails from the start.
  out.setstate(std::ios::badbit);
  errno = ENOSPC;  // left by some earlier call: not the reason of this failure
  const int status = runKeyInfoReport(OpenedKey{std::make_unique<FakeKeyMemory>(testing::demoKey()), SUCCESS, {}}, log,
                                      out, err, [](std::chrono::milliseconds) {});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.str(), "Failed to report: write error.\n");
}

// The returned 1 is the exit status, so telling the failure and choosing the status are one call.
TEST(OutOfMemoryTest, IsToldInOneLineAndExitsOne) {
  std::ostringstream err;
  EXPECT_EQ(tellOutOfMemory(err), 1);
  EXPECT_EQ(err.str(), "Failed to report: out of memory.\n");
}

}  // namespace
}  // namespace keyinfo
