// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/entry_outcome.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace keyinfo {
namespace {

// An errno by its name, and one the C library does not name by its number.
TEST(EntryOutcomeTest, ErrnoIsNamedOrNumbered) {
  const struct {
    int error;
    std::string name;
  } cases[] = {
      {ENOSPC, "ENOSPC"},
      {EACCES, "EACCES"},
      {4095, "errno 4095"},
  };
  for (const auto& c : cases) EXPECT_EQ(errnoName(c.error), c.name);
}

// Why an entry was not written, as the system's log says it: a call's errno
// by its name, a rule in its words.
TEST(EntryOutcomeTest, ReasonIsTheErrnosNameOrTheRulesWords) {
  EXPECT_EQ(describe(callFailed(EACCES)), "EACCES");
  EXPECT_EQ(describe(WhyNotWritten{Refusal::NotARegularFile}), "not a regular file");
  EXPECT_EQ(describe(WhyNotWritten{Refusal::OutOfMemory}), "out of memory");
  for (const RefusalWords& rule : kRefusalWords) EXPECT_EQ(describe(WhyNotWritten{rule.refusal}), rule.words);
}

}  // namespace
}  // namespace keyinfo
