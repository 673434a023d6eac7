// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// keyinfo: shows what the data memory of the attached hardware key holds.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "keyaccess/open_key.h"
#include "oplog/operation_log.h"
#include "report/failure_recorder.h"
#include "report/key_info_report.h"

int main() {  // arguments are ignored
  // A reader that went away (keyinfo | head -1) makes the report's write
  // fail, to be told as any failed write, instead of killing the run.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));  // cannot fail: the signal exists and may be ignored
  // Likewise a file-size limit (ulimit -f) can only keep an entry out of the
  // log, never end the run.
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
  try {
    const keyinfo::OperationLog log("./kvt_log");
    // getenv cannot race here: keyinfo changes no variable, and reads this one
    // before the log's local time starts the one thread it ever starts.
    const char* const keyPath = std::getenv(keyinfo::kKeyVariable);  // NOLINT(concurrency-mt-unsafe)
    const keyinfo::FailureRecorder recorder(log,
                                            keyPath != nullptr ? std::optional<std::string>(keyPath) : std::nullopt);
    return keyinfo::runKeyInfoReport(keyinfo::openKey(keyPath), recorder, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {  // the only failure that travels as an exception this far
    return keyinfo::tellOutOfMemory(std::cerr);
  }
}
