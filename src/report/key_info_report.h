// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "keyaccess/opened_key.h"
#include "operation_recorder.h"
#include "reader/key_record_reader.h"
#include "report/key_info.h"

namespace keyinfo {

// The product's version, which every report shows: fixed, whatever the
// version of the package that carries keyinfo.
constexpr VersionNumber kProductVersion{2, 2};

// Reads the key's values into `info` in a fixed order (version, end date,
// diagnostic date, diagnostic code, identifier), stopping at the first read
// that fails. Returns the message that names that value, or nothing.
std::optional<std::string> gatherKeyInfo(KeyRecordReader& reader, KeyInfo& info);

// Prints the six report lines in one write; a value that was not read
// prints empty. Returns the message that says why the report could not be
// written ("Failed to report: write error: No space left on device."), or
// nothing.
std::optional<std::string> printReport(const KeyInfo& info, std::ostream& out);

// The whole run: gathers from the opened key and lets it go, tells the user
// of the first failure on `err`, prints the report on `out`. Returns the exit
// status: 0, or 1 when the key could not be opened or the report could not
// be written (which `err` is told too).
int runKeyInfoReport(OpenedKey key, const OperationRecorder& log, std::ostream& out, std::ostream& err,
                     Wait wait = sleepFor);

// For a run that ran out of memory outside the key's own operations: tells
// the user so in one line, without allocating. Returns the exit status, 1.
int tellOutOfMemory(std::ostream& err) noexcept;

}  // namespace keyinfo
