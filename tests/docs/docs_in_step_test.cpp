// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// What the docs state of what the code defines stays as the code has it,
// as Git's t0450 keeps each command's docs in step with its -h: in the man
// page, the reference, the status names and numbers, the waits for the
// log's lock, the word's tries, the image's and the walk's limits, the
// headroom and the zone's wait; the product version there and in README;
// the journal's message ids and the image's limit in the catalog.
#include <chrono>
#include <cstddef>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/ascii_text.h"
#include "key_status.h"
#include "keyaccess/open_key.h"
#include "oplog/entry_outcome.h"
#include "oplog/last_number.h"
#include "oplog/local_time.h"
#include "oplog/log_room.h"
#include "oplog/retry.h"
#include "reader/key_record_reader.h"
#include "report/failure_recorder.h"
#include "report/key_info_report.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

const std::string kSourceDir = KEYINFO_SOURCE_DIR;

// The text of a doc, every run of spaces and line ends as one space.
std::string docText(const std::string& relativePath) {
  const std::string text = testing::readFile(kSourceDir + "/" + relativePath);
  std::string collapsed;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n';
    if (!space) collapsed += c;
    else if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
  }
  return collapsed;
}

// The statuses a failed operation can have, as the log names them: all but SUCCESS.
template <typename Format>
std::string statusList(Format format) {
  std::string list;
  const std::size_t count = std::size(kStatusNames);
  for (std::size_t i = 1; i < count; ++i) {
    const std::string separator = i + 1 == count ? "" : i + 2 == count ? " and " : ", ";
    list += format(toAscii(kStatusNames[i].name), std::to_string(kStatusNames[i].status)) + separator;
  }
  return list;
}

// A number the docs spell in words, as they do up to ten.
std::string numberInWords(long long number) {
  static const char* const kNumbers[] = {"no",  "one",   "two",   "three", "four", "five",
                                         "six", "seven", "eight", "nine",  "ten"};
  return number >= 0 && number <= 10 ? kNumbers[number] : std::to_string(number);
}

// "one second", "ten seconds", "a minute": a duration of whole seconds, as the docs spell it.
std::string inWords(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  if (seconds == 60 && duration.count() == 60000) return "a minute";
  if (seconds * 1000 != duration.count() || seconds < 0 || seconds > 10) return "(not one the docs spell)";
  return numberInWords(seconds) + (seconds == 1 ? " second" : " seconds");
}

TEST(DocsInStepTest, StatusNamesAndNumbersAreTheCodes) {
  const std::string manPage = docText("man/keyinfo.1.in");
  const std::string inManPage =
      statusList([](const std::string& name, const std::string& code) { return ".B " + name + " (" + code + ")"; });
  EXPECT_NE(manPage.find("The status names are " + inManPage + ";"), std::string::npos)
      << "the man page should list " << inManPage;
}

TEST(DocsInStepTest, TheLocksBoundsAndCapAreTheCodes) {
  const std::string rule = "reader's lock costs a run at most " + inWords(kReaderLockWait) +
                           "; a writer's is waited for as long as the lock changes hands, until one writer has held "
                           "it for " +
                           inWords(kLockWaitStalled) + ", and at most " + inWords(kLockWaitCap) + " in all";
  EXPECT_NE(docText("man/keyinfo.1.in").find(rule), std::string::npos) << "the man page should say: " << rule;
  const std::string lease = "A run waits " + std::string(kLeaseWait == std::chrono::seconds(1) ? "a second" : "(?)") +
                            " for another process holding a lease";
  EXPECT_NE(docText("man/keyinfo.1.in").find(lease), std::string::npos) << "the man page should say: " << lease;
}

// Each limit the man page and the catalog state, with the constant it comes from.
TEST(DocsInStepTest, TheLimitsTheDocsStateAreTheCodes) {
  const std::string manPage = docText("man/keyinfo.1.in");
  const std::string catalog = docText("catalog/keyinfo.catalog");
  const std::string imageLimit = std::to_string(kMaxImageBytes >> 20) + " MiB";
  const std::string zoneWait = kZoneLoadBound == std::chrono::milliseconds(500) ? "half a second" : "(?)";
  const struct {
    const std::string& doc;
    std::string says;
  } cases[] = {
      {manPage, "A word that fails to read is tried " + numberInWords(kAttemptsPerWord) + " times, with " +
                    std::to_string(kWaitAfterFailedAttempt.count()) + " milliseconds after each failed attempt."},
      {manPage, "An image may be at most " + imageLimit + " long."},
      {catalog, "or is larger than " + imageLimit + "."},
      {manPage, "walking back from the end of the file over at most " + std::to_string(kMaxExaminedLines) + " lines"},
      {manPage, "or one line of " + std::to_string(kMaxLineBytes + 1) + " bytes or more"},
      {manPage, "asks for " + std::to_string(kUnlockedHeadroom >> 20) + " MiB more"},
      {manPage, "Loading it is waited for at most " + zoneWait},
      {manPage, "The last line is the product version, always " + std::to_string(kProductVersion.major) + "." +
                    std::to_string(kProductVersion.minor) + ";"},
      {docText("README.md"), "followed by the product version " + std::to_string(kProductVersion.major) + "." +
                                 std::to_string(kProductVersion.minor) + "."},
  };
  for (const auto& c : cases) EXPECT_NE(c.doc.find(c.says), std::string::npos) << "a doc should say: " << c.says;
}

TEST(DocsInStepTest, TheManPageNamesEachRuleThatKeepsAnEntryOut) {
  const std::string manPage = docText("man/keyinfo.1.in");
  for (const RefusalWords& refusal : kRefusalWords) {
    const char* const rule = refusal.words;
    EXPECT_NE(manPage.find(std::string("\\(lq \"") + rule + "\" \\(rq"), std::string::npos)
        << "the man page should name the rule " << rule;
  }
}

// The catalog's entries: each id, and its Subject line.
std::map<std::string, std::string> catalogEntries() {
  std::istringstream catalog(testing::readFile(kSourceDir + "/catalog/keyinfo.catalog"));
  std::map<std::string, std::string> entries;
  std::string line, id;
  while (std::getline(catalog, line)) {
    if (line.rfind("-- ", 0) == 0) id = line.substr(3);
    else if (line.rfind("Subject: ", 0) == 0) entries[id] = line;
  }
  return entries;
}

TEST(DocsInStepTest, TheCatalogExplainsEachMessageIdThatIsSent) {
  std::map<std::string, std::string> sent;  // each id, and the status name its Subject names
  for (const StatusName& known : kStatusNames) {
    if (known.status != SUCCESS) sent[messageIdOf(known.status)] = "(" + toAscii(known.name) + ")";
  }
  sent[messageIdOf(UNKNOWN_EXCEPTION + 1)] = "no name";
  const std::map<std::string, std::string> catalog = catalogEntries();
  EXPECT_EQ(catalog.size(), sent.size()) << "an entry for an id that is never sent, or one twice";
  for (const auto& [id, name] : sent) {
    const auto entry = catalog.find(id);
    ASSERT_NE(entry, catalog.end()) << "no entry for " << id << ", " << name;
    EXPECT_NE(entry->second.find(name), std::string::npos) << entry->second << " should name " << name;
  }
}

}  // namespace
}  // namespace keyinfo
