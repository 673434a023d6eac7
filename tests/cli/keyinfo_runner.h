#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace keyinfo::testing {

struct Outcome {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// What keyinfo prints for the demo key.
extern const std::string kDemoReport;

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
  // nullopt); `beforeStart` runs in the child just before keyinfo starts.
  Outcome run(const std::optional<std::string>& key, const std::vector<std::string>& arguments = {},
              const std::function<void()>& beforeStart = {});

  // The working folder's log, as withoutTimes gives it.
  std::string log() const;

  TempDir work;
  TempDir streams;
  boost::filesystem::path streamsDir = streams.path();  // where a run's standard output and error go
  std::string binary = KEYINFO_BINARY;                   // the keyinfo to run
  std::vector<std::string> launcher;                     // a command that runs it, such as setpriv; none if empty
};

}  // namespace keyinfo::testing
