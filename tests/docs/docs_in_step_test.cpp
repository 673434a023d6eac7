// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// What the user's docs repeat of what the code defines stays as the code
// has it, as Git's t0450 keeps each command's docs in step with its -h:
// the status names and numbers, and the bounds of the wait for the log's
// lock, in README.md and the man page; the journal's message ids in the
// catalog.
#include <chrono>
#include <cstddef>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/ascii_text.h"
#include "key_status.h"
#include "oplog/entry_outcome.h"
#include "oplog/retry.h"
#include "report/failure_recorder.h"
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

// "one second", "ten seconds", "a minute": a duration of whole seconds, as the docs spell it.
std::string inWords(std::chrono::milliseconds duration) {
  static const char* const kNumbers[] = {"no",  "one",   "two",   "three", "four", "five",
                                         "six", "seven", "eight", "nine",  "ten"};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  if (seconds == 60 && duration.count() == 60000) return "a minute";
  if (seconds * 1000 != duration.count() || seconds < 0 || seconds > 10) return "(not one the docs spell)";
  return std::string(kNumbers[seconds]) + (seconds == 1 ? " second" : " seconds");
}

TEST(DocsInStepTest, StatusNamesAndNumbersAreTheCodes) {
  const std::string readme = docText("README.md");
  const std::string inReadme =
      statusList([](const std::string& name, const std::string& code) { return "`" + name + "` (" + code + ")"; });
  EXPECT_NE(readme.find("Status names: " + inReadme + ";"), std::string::npos) << "README.md should list " << inReadme;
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
  for (const char* doc : {"README.md", "man/keyinfo.1.in"}) {
    EXPECT_NE(docText(doc).find(rule), std::string::npos) << doc << " should say: " << rule;
  }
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
