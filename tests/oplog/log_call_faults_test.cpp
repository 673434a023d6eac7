// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// Every call the log makes, failed in turn with every errno it can really
// give, as SQLite tests its I/O errors: the report and the exit status stay
// as they are, the log gets the whole entry or nothing, and the next entry
// takes the next number.
#include "oplog/log_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "operation_recorder.h"
#include "oplog/entry_outcome.h"
#include "oplog/operation_log.h"
#include "report/key_info_report.h"
#include "support/fake_key_memory.h"
#include "support/fake_time.h"
#include "support/log_calls.h"
#include "support/log_support.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

namespace fs = boost::filesystem;
using testing::entryText;
using testing::readFile;
using testing::writeFile;

// The errnos each call can really give, from a disk, a network file system,
// a quota, a limit or a signal; none for a call that cannot fail.
const std::map<std::string, std::vector<int>> kErrnosOfEachCall = {
    {"openat", {EACCES, EAGAIN, EDQUOT, EINTR, EIO, EMFILE, ENOSPC}},
    {"fstat", {EIO, ENOMEM}},
    {"fstatat", {EACCES, EIO, ENOENT}},
    {"fcntl", {EACCES, EAGAIN, EINTR, ENOLCK}},
    {"pread", {EAGAIN, EINTR, EIO}},
    {"lseek", {EINVAL, EIO}},  // ENXIO is an answer (no more data), not a failure
    {"fallocate", {EDQUOT, EFBIG, EINTR, EIO, ENOSPC, EOPNOTSUPP}},
    {"write", {EAGAIN, EDQUOT, EFBIG, EINTR, EIO, ENOSPC}},
    {"ftruncate", {EFBIG, EINTR, EIO, EPERM}},
    {"fstatvfs", {EINTR, EIO, ENOSYS}},
    {"fsync", {EDQUOT, EINTR, EIO, ENOSPC}},
    {"fdatasync", {EDQUOT, EINTR, EIO, ENOSPC}},
    {"close", {EDQUOT, EINTR, EIO, ENOSPC}},
    {"geteuid", {}},
    {"getegid", {}},
    {"getgroups", {EINVAL}},
    {"setgroups", {EPERM, ENOMEM}},
    {"setfsuid", {EPERM}},
    {"setfsgid", {EPERM}},
    {"gettid", {}},
    {"getrlimit", {}},                       // for a resource that exists
    {"getrandom", {EAGAIN, EINTR, ENOSYS}},  // no randomness yet, a signal, an old kernel
    {"timer_create", {EAGAIN, ENOMEM}},      // EAGAIN: RLIMIT_SIGPENDING spent
    {"timer_settime", {EINVAL}},
    {"timer_delete", {EINVAL}},
    {"sigaction", {EINVAL}},
    {"pthread_sigmask", {EINVAL}},
    {"time", {}},
    {"localtime_r", {EOVERFLOW}},
    {"now", {}},
    {"sleep", {}},
};

// Refused to open the log to read and write (EACCES), an append opens it
// to write only: numbering starts again at 1 in a log it may not read.
bool mayOnlyWrite(const std::string& call, int error) { return call == "openat" && error == EACCES; }

// Calls that an append makes only once another call has failed: failing
// them too would be a second fault. ftruncate cuts back a write that
// failed part way.
const std::set<std::string> kOnlyAfterAFault = {"ftruncate"};

// Calls made only in a folder another user owns, which only root can make.
const std::set<std::string> kOnlyAsRoot = {"getgroups", "setgroups", "setfsuid", "setfsgid"};

// Records every call made through the table it wraps, in order, and fails
// the one of a given place in that order with a given errno.
class FaultInjector {
 public:
  LogCalls wrap(LogCalls calls) {
    forEachCall(calls, [this](const char* name, auto& call) { call = through(name, call); });
    return calls;
  }

  void failCall(std::size_t place, int error) {
    const std::lock_guard<std::mutex> guard(mutex_);
    failing_ = place;
    error_ = error;
  }

  std::vector<std::string> made() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return made_;
  }

 private:
  // Whether the call about to be made, named `name`, is the one to fail.
  bool fails(const char* name) {
    const std::lock_guard<std::mutex> guard(mutex_);  // the zone is converted on a thread of its own
    made_.emplace_back(name);
    return failing_ == made_.size() - 1;
  }

  template <typename Result, typename... Arguments>
  std::function<Result(Arguments...)> through(const char* name, std::function<Result(Arguments...)> real) {
    return [this, name, real = std::move(real)](Arguments... arguments) -> Result {
      if constexpr (std::is_integral_v<Result> || std::is_pointer_v<Result>) {
        if (fails(name)) {
          errno = error_;
          if constexpr (std::is_pointer_v<Result>) return nullptr;
          else return static_cast<Result>(-1);
        }
      } else {
        fails(name);  // a clock or a pause: nothing to fail
      }
      return real(arguments...);
    };
  }

  mutable std::mutex mutex_;
  std::vector<std::string> made_;
  std::optional<std::size_t> failing_;
  int error_ = 0;
};

// The system as a scenario finds it: the log's folder as it stands, and
// what the system's calls do there besides.
struct Scenario {
  const char* name;
  std::function<void(const fs::path& log)> arrange;
  std::function<LogCalls(testing::FakeTime&, LogCalls)>
      system;              // the calls of the log's tests, as this system makes them
  std::string firstEntry;  // what the first entry adds: an LF first where the log needs one
  std::uint32_t number;    // of the first entry
};

const std::string kEarlier = testing::earlierEntry();
constexpr uid_t kNobody = 65534;
constexpr std::size_t kHole = std::size_t{256} * 1024;

LogCalls asTheyAre(testing::FakeTime&, LogCalls calls) { return calls; }

const Scenario kScenarios[] = {
    {"a log with an entry", [](const fs::path& log) { writeFile(log, kEarlier); }, asTheyAre, "", 42},
    {"no log yet", [](const fs::path& log) { fs::remove(log); }, asTheyAre, "", 1},
    {"a log that ends in a hole",
     [](const fs::path& log) {
       writeFile(log, kEarlier);
       fs::resize_file(log, kEarlier.size() + kHole);
     },
     asTheyAre, "\n", 42},
    {"a reader's lock in the way", [](const fs::path& log) { writeFile(log, kEarlier); }, testing::readerHoldsTheLock,
     "", 42},
    {"a file system that reserves nothing (ext2)", [](const fs::path& log) { writeFile(log, kEarlier); },
     [](testing::FakeTime&, LogCalls calls) {
       calls.fallocate = [](int, int, off_t, off_t) {
         errno = EOPNOTSUPP;
         return -1;
       };
       return calls;
     },
     "", 42},
    {"writes that the kernel cuts short", [](const fs::path& log) { writeFile(log, kEarlier); },
     [](testing::FakeTime&, LogCalls calls) {
       calls.write = [write = calls.write](int fd, const void* data, std::size_t count) {
         return write(fd, data, count > 1 ? count / 2 : count);
       };
       return calls;
     },
     "", 42},
    // Last: the folder stays the other user's.
    {"a folder another user owns, as root",
     [](const fs::path& log) {
       writeFile(log, kEarlier);
       if (::geteuid() != 0) return;
       for (const fs::path& path : {log.parent_path(), log}) EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
     },
     asTheyAre, "", 42},
};

// Puts back this thread's file-system ids and groups, should an append
// have failed to give them back (as one whose call to do so is failed).
class ThreadsRights {
 public:
  ThreadsRights() : groups_(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0))) {
    groups_.resize(
        static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups_.size()), groups_.data()), 0)));
  }
  void restore() const {
    if (::geteuid() != 0) return;
    ::setfsuid(::geteuid());
    ::setfsgid(::getegid());
    ::syscall(SYS_setgroups, groups_.size(), groups_.data());
  }

 private:
  std::vector<gid_t> groups_;
};

// Where a failed call keeps the entry out by a rule of the log's, not by
// the call's errno: the rule.
const std::map<std::string, Refusal> kRuleOfEachCall = {
    {"pread", Refusal::TailUnreadable},
    {"localtime_r", Refusal::NoLocalTime},
};

struct Outcome {
  int exitStatus;
  std::string out;
  std::string err;
  EntryOutcome entry;  // what the log said became of the run's entry
};

// Hands each entry to the log, keeping what became of the last one.
class OutcomeRecorder final : public OperationRecorder {
 public:
  explicit OutcomeRecorder(const OperationLog& log) : log_(log) {}

  void appendEntry(std::wstring_view operation, KeyStatus status, std::wstring_view detail) const noexcept override {
    outcome = log_.append(operation, status, detail);
  }

  mutable EntryOutcome outcome;

 private:
  const OperationLog& log_;
};

class LogCallFaultTest : public ::testing::Test {
 protected:
  // A run of keyinfo whose key's end date is 29 February 2015: one entry.
  Outcome runWith(const LogCalls& calls) const {
    const testing::FakeKeyMemory key = testing::endDateNotADateKey();
    std::ostringstream out, err;
    const OperationLog log(logPath, calls);
    const OutcomeRecorder recorder(log);
    const int status = runKeyInfoReport(OpenedKey{std::make_unique<testing::FakeKeyMemory>(key), SUCCESS, {}}, recorder,
                                        out, err, [](std::chrono::milliseconds) {});
    return Outcome{status, out.str(), err.str(), recorder.outcome};
  }

  std::string before() const { return readFile(logPath); }

  testing::TempDir dir;
  fs::path logPath = dir / "kvt_log";
};

// The end of a log's text, to show: the whole may be a hole's NUL bytes.
std::string tailOf(const std::string& log) {
  return ::testing::PrintToString(log.substr(log.size() - std::min<std::size_t>(log.size(), 600)));
}

std::string entry(std::uint32_t number) {
  return entryText(number, L"DONGLE QUERY EXPIRATION DATE", INVALID_DATE_ON_DONGLE,
                   L"Retrieving expiration date from dongle failed.");
}

TEST_F(LogCallFaultTest, EveryCallOfTheTableHasItsErrnos) {
  LogCalls calls;
  std::set<std::string> names;
  forEachCall(calls, [&names](const char* name, auto&) { names.insert(name); });
  std::set<std::string> listed;
  for (const auto& [name, errnos] : kErrnosOfEachCall) listed.insert(name);
  EXPECT_EQ(names, listed);
}

TEST_F(LogCallFaultTest, EachCallFailingLeavesTheReportAndAWholeEntryOrNone) {
  const ThreadsRights rights;
  std::set<std::string> failed;
  std::ostringstream table;  // what each failure did: W for an entry written, - for none
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    const auto freshCalls = [&scenario](testing::FakeTime& time) { return scenario.system(time, time.calls()); };
    scenario.arrange(logPath);
    const std::string earlier = before();
    testing::FakeTime cleanTime;
    FaultInjector recorder;
    const Outcome clean = runWith(recorder.wrap(freshCalls(cleanTime)));
    ASSERT_EQ(readFile(logPath), earlier + scenario.firstEntry + entry(scenario.number));
    ASSERT_EQ(clean.entry.number, scenario.number);
    const std::vector<std::string> made = recorder.made();
    table << scenario.name << ":";
    for (std::size_t place = 0; place < made.size(); ++place) {
      table << " " << made[place] << "[";
      for (const int error : kErrnosOfEachCall.at(made[place])) {
        SCOPED_TRACE("call " + std::to_string(place) + ", " + made[place] + ", " + ::strerrorname_np(error));
        scenario.arrange(logPath);
        testing::FakeTime time;
        FaultInjector injector;
        injector.failCall(place, error);
        const Outcome faulty = runWith(injector.wrap(freshCalls(time)));
        rights.restore();
        EXPECT_EQ(faulty.out, clean.out);
        EXPECT_EQ(faulty.err, clean.err);
        EXPECT_EQ(faulty.exitStatus, clean.exitStatus);
        // A log it may only write: numbered from 1, without an LF it cannot know is needed.
        const bool writeOnly = mayOnlyWrite(made[place], error);
        const std::string first = writeOnly ? entry(1) : scenario.firstEntry + entry(scenario.number);
        const bool written = readFile(logPath) == earlier + first;
        EXPECT_TRUE(written || readFile(logPath) == earlier) << "left: " << tailOf(readFile(logPath));
        // What the log says of the entry: its number, or the failed call's errno or rule.
        if (written) {
          EXPECT_EQ(faulty.entry.number, writeOnly ? 1 : scenario.number);
        } else {
          const auto rule = kRuleOfEachCall.find(made[place]);
          EXPECT_FALSE(faulty.entry.number.has_value());
          EXPECT_EQ(faulty.entry.whyNot,
                    rule != kRuleOfEachCall.end() ? WhyNotWritten{rule->second} : callFailed(error));
        }
        // The next entry takes the next number, after the whole one or none.
        testing::FakeTime later;
        OperationLog(logPath, freshCalls(later))
            .appendEntry(L"DONGLE QUERY EXPIRATION DATE", INVALID_DATE_ON_DONGLE,
                         L"Retrieving expiration date from dongle failed.");
        const std::string next = written ? first + entry((writeOnly ? 1 : scenario.number) + 1)
                                         : scenario.firstEntry + entry(scenario.number);
        EXPECT_EQ(tailOf(readFile(logPath)), tailOf(earlier + next)) << "then";
        table << (written ? "W" : "-");
        failed.insert(made[place]);
      }
      table << "]";
    }
    table << "\n";
  }
  std::cout << table.str();
  for (const auto& [name, errnos] : kErrnosOfEachCall) {
    if (!errnos.empty() && kOnlyAfterAFault.count(name) == 0 && (::geteuid() == 0 || kOnlyAsRoot.count(name) == 0)) {
      EXPECT_EQ(failed.count(name), 1U) << name << " never failed";
    }
  }
}

}  // namespace
}  // namespace keyinfo
