// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <boost/filesystem/path.hpp>

#include "support/temp_dir.h"

namespace keyinfo::testing {

struct Outcome {
  int exitStatus = -1;  // -1 when keyinfo did not exit by itself
  std::string out;
  std::string err;
  bool timedOut = false;  // killed at the deadline
};

// What keyinfo prints for the demo key.
extern const std::string kDemoReport;

// The report of a run whose key could not be opened: only the product version.
extern const std::string kOnlyProductVersion;

// A stack that keyinfo needs no more than.
constexpr rlim_t kSmallStack = rlim_t{64} * 1024;

// Paths of a test fixture key and of an example key shipped with keyinfo.
std::string fixture(const std::string& name);
std::string example(const std::string& name);

// A log entry as keyinfo writes it, with "time: T" for its time line.
std::string entry(int number, const std::string& operation, const std::string& status, const std::string& detail);

// A log's text with every time line replaced by "time: T".
std::string withoutTimes(const std::string& log);

// Runs the built keyinfo in a temporary working folder, as a technician would.
class KeyinfoCliTest : public ::testing::Test {
 protected:
  // Runs keyinfo in the working folder with KEYINFO_KEY set to `key` (unset for
  // nullopt); `beforeStart` runs in the child just before keyinfo starts. A run
  // still going at the deadline is killed, so a hang fails one test only.
  Outcome run(const std::optional<std::string>& key, const std::vector<std::string>& arguments = {},
              const std::function<void()>& beforeStart = {});

  // The working folder's log, as withoutTimes gives it.
  std::string log() const;

  // Runs keyinfo from now on in a mount namespace of its own where the
  // kernel's tracing file system is mounted; false where it cannot be.
  bool runWithTracefs();

  TempDir work;
  TempDir streams;
  boost::filesystem::path streamsDir = streams.path();  // where a run's standard output and error go
  std::string binary = KEYINFO_BINARY;                  // the keyinfo to run
  std::vector<std::string> launcher;                    // a command that runs it, such as setpriv; none if empty
  std::chrono::milliseconds deadline{15000};
};

// Runs keyinfo as the unprivileged user nobody (through setpriv) when the
// tests run as root, so that permissions are enforced; as the user the
// tests run as otherwise.
class UnprivilegedCliTest : public KeyinfoCliTest {
 protected:
  static constexpr uid_t kNobody = 65534;

  void SetUp() override;

  // Gives a path to the user keyinfo runs as.
  static void ownByRunner(const boost::filesystem::path& path);
  // Copies a file where that user may read it; returns the copy's path.
  std::string reachableCopy(const std::string& file);

  TempDir programs;  // holds the copy of keyinfo and what it must reach
};

}  // namespace keyinfo::testing
