// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "cli/keyinfo_runner.h"

#include <cstdlib>
#include <regex>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "support/child_process.h"
#include "support/log_support.h"
#include "support/product_version.h"

namespace keyinfo::testing {
namespace {

// Writes `text` to the file at `path` of /proc/self.
bool writeToProc(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  return written;
}

// Makes the process a mount namespace of its own, as root; as another user,
// inside a user namespace where it keeps its own ids. False where neither
// may be made (a machine that allows no user namespaces, qemu-user's
// threads).
bool ownMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
  return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeToProc("/proc/self/setgroups", "deny") &&
         writeToProc("/proc/self/uid_map", uid + " " + uid + " 1") &&
         writeToProc("/proc/self/gid_map", gid + " " + gid + " 1");
}

// Keeps a run's messages out of the machine's own journal and syslog: in a
// mount namespace of the run's own, the journal's folder is an empty tmpfs
// and /dev/log is /dev/null, so that keyinfo finds no daemon to send to.
// Where no such namespace can be made, the messages go out.
void hideTheSystemLog() {
  if (!ownMountNamespace() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
  // Each fails where the machine has no such place, which then hides nothing.
  static_cast<void>(::mount("tmpfs", "/run/systemd/journal", "tmpfs", 0, nullptr));
  static_cast<void>(::mount("/dev/null", "/dev/log", nullptr, MS_BIND, nullptr));
}

// Starts keyinfo in a child process for the command-line tests and gathers what a run leaves
// behind: exit status, captured streams and log. KeyinfoCliTest::run forks; the child redirects
// its streams, enters the working folder and ends in execvp here, while the parent waits and reads
// the stream files back. Fixtures steer this through shared fields set before a run: launcher goes
// in front of binary, so setpriv or unshare can wrap the same command.
[[noreturn]] void startKeyinfo(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  // execvp wants char* but leaves the words unchanged. The pointers borrow from command, which
  // must stay alive and unmodified until the exec.
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

const std::string kDemoReport =
    "Dongle ID No.:   0C2F\n"
    "End Date:        March 31, 2016\n"
    "Diagnostic Date: July 4, 2015\n"
    "Diagnostic Code: 00AB00C3\n"
    "Dongle Version:  1.4\n" +
    kProductVersionLine;

const std::string kOnlyProductVersion =
    "Dongle ID No.:   \nEnd Date:        \nDiagnostic Date: \nDiagnostic Code: \nDongle Version:  \n" +
    kProductVersionLine;

std::string fixture(const std::string& name) { return std::string(KEYINFO_FIXTURES) + "/" + name; }
std::string example(const std::string& name) { return std::string(KEYINFO_EXAMPLES) + "/" + name; }

std::string entry(int number, const std::string& operation, const std::string& status, const std::string& detail) {
  return entryLines("op #" + std::to_string(number) + ":", operation, status, detail, "T");
}

std::string withoutTimes(const std::string& log) {
  static const std::regex timeLine("^time: [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$",
                                   std::regex::multiline);
  // Multiline mode lets ^ and $ match at each line, so "time: 07/04/2015 10:20:30" becomes "time:
  // T" anywhere in the log. A time line of another shape stays as it is and fails the comparison.
  return std::regex_replace(log, timeLine, "time: T");
}

Outcome KeyinfoCliTest::run(const std::optional<std::string>& key, const std::vector<std::string>& arguments,
                            const std::function<void()>& beforeStart) {
  const std::string outPath = (streamsDir / "out").string(), errPath = (streamsDir / "err").string();
  std::vector<std::string> command = launcher;
  command.push_back(binary);
  command.insert(command.end(), arguments.begin(), arguments.end());
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(work.path().c_str()) != 0) {
      ::_exit(127);
    }
    // The forked child has one thread: changing its environment cannot race.
    if (key) ::setenv("KEYINFO_KEY", key->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    else ::unsetenv("KEYINFO_KEY");                     // NOLINT(concurrency-mt-unsafe)
    hideTheSystemLog();
    if (beforeStart) beforeStart();
    startKeyinfo(command);
  }
  const std::optional<int> status = waitWithDeadline(child, deadline);
  const int exitStatus = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  return Outcome{exitStatus, readFile(outPath), readFile(errPath), !status};
}

std::string KeyinfoCliTest::log() const { return withoutTimes(readFile(work / "kvt_log")); }

bool KeyinfoCliTest::runWithTracefs() {
  // Mounts tracefs in a mount namespace of its own (this machine's mounts
  // stay as they are), then runs the rest of its arguments there.
  launcher = {"unshare",
              "--mount",
              "--propagation",
              "private",
              "sh",
              "-c",
              "mount -t tracefs tracefs /sys/kernel/tracing && exec \"$@\"",
              "sh"};
  // Tries the launcher on `true` first, so a refused mount is told apart from a failing keyinfo.
  // The launcher's last "sh" becomes $0, which leaves the whole command in "$@".
  const std::string keyinfo = binary;
  binary = "true";
  const bool mounted = run(std::nullopt).exitStatus == 0;
  binary = keyinfo;
  return mounted;
}

namespace fs = boost::filesystem;

void UnprivilegedCliTest::SetUp() {
  fs::permissions(programs.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exe |
                                       fs::perms::others_read | fs::perms::others_exe);
  // From here on runs use the copy, as the build folder may be closed to the other user.
  binary = reachableCopy(binary);
  ownByRunner(work.path());
  // Only root can switch users; otherwise launcher stays empty and keyinfo runs directly.
  if (::geteuid() == 0) {
    launcher = {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                "--clear-groups"};
  }
}

void UnprivilegedCliTest::ownByRunner(const fs::path& path) {
  // Without root nothing needs doing, since the files already belong to the user keyinfo runs as.
  // FAIL leaves only this function, not its caller.
  if (::geteuid() == 0 && ::chown(path.c_str(), kNobody, kNobody) != 0) FAIL() << "chown " << path;
}

std::string UnprivilegedCliTest::reachableCopy(const std::string& file) {
  // Only the file name is kept, so two files of the same name cannot both be copied: copy_file
  // throws when the target exists.
  const fs::path copy = programs / fs::path(file).filename().string();
  fs::copy_file(file, copy);
  return copy.string();
}

}  // namespace keyinfo::testing
