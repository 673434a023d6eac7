// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/operation_entry.h"

#include <gtest/gtest.h>

#include "support/log_support.h"

namespace keyinfo {
namespace {

// Both layout tests build the expected entry from this rule of 53 dashes and compare the whole
// text, so a change in any label, line order or line end fails them. Being a wstring, it lets +
// join the wide literals that follow.
const std::wstring kSeparator(53, L'-');

// The rule counts as the first line and the detail as the seventh. The detail ends with a line end
// too, so the next entry can follow directly.
TEST(OperationEntryTest, EntryWithDetailHasSevenLines) {
  const OperationEntry entry{12, L"DONGLE QUERY EXPIRATION DATE", INVALID_DATE_ON_DONGLE,
                             L"Retrieving expiration date from dongle failed.", testing::fixedLocalTime()};
  EXPECT_EQ(formatEntry(entry), kSeparator +
                                    L"\n"
                                    L"op #12:\n"
                                    L"operation: DONGLE QUERY EXPIRATION DATE\n"
                                    L"time: 07/04/2015 09:05:33\n"
                                    L"status/error code: 000-005\n"
                                    L"status/error info: INVALID_DATE_ON_DONGLE\n"
                                    L"Retrieving expiration date from dongle failed.\n");
}

// An empty detail must add nothing, not even a blank line: the text stops after the status info.
TEST(OperationEntryTest, EmptyDetailLeavesOutTheSeventhLine) {
  using namespace boost::posix_time;
  // Every part but the year has one digit, which shows the zero padding, and 2 January gives
  // 01/02, which shows that the month comes first.
  const ptime earlyMorning(boost::gregorian::date(2001, 1, 2), hours(3) + minutes(4) + seconds(5));
  // The largest 32-bit number would come out as -1 if it were formatted as signed. Status 5 prints
  // the same 000-005 as 1006 does above, so only the info line tells the two apart.
  const OperationEntry entry{4294967295U, L"DONGLE GET KEY", DONGLE_READ_ERROR, L"", earlyMorning};
  EXPECT_EQ(formatEntry(entry), kSeparator +
                                    L"\n"
                                    L"op #4294967295:\n"
                                    L"operation: DONGLE GET KEY\n"
                                    L"time: 01/02/2001 03:04:05\n"
                                    L"status/error code: 000-005\n"
                                    L"status/error info: DONGLE_READ_ERROR\n");
}

TEST(OperationEntryTest, EachStatusIsNamedAndAnyOtherIsUnrecognized) {
  const struct {
    KeyStatus status;
    const wchar_t* name;
  } cases[] = {
      {0, L"SUCCESS"},
      {1, L"DONGLE_NOT_FOUND"},
      {2, L"DONGLE_ACCESS_DENIED"},
      {3, L"DONGLE_IMAGE_INVALID"},
      {4, L"CELL_OUT_OF_RANGE"},
      {5, L"DONGLE_READ_ERROR"},
      {6, L"DONGLE_TIMEOUT"},
      {7, L"DONGLE_WRONG_FILE_TYPE"},
      {8, L"Unrecognized error code"},
      {999, L"Unrecognized error code"},
      {1006, L"INVALID_DATE_ON_DONGLE"},
      {1011, L"UNKNOWN_EXCEPTION"},
      {1007, L"Unrecognized error code"},
      {65535, L"Unrecognized error code"},
  };
  for (const auto& c : cases) EXPECT_STREQ(statusName(c.status), c.name) << c.status;
}

}  // namespace
}  // namespace keyinfo
