// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace keyinfo {

// What became of one entry: the number it was given, or why it was not
// written. The log tells nobody itself; its caller may.
struct EntryOutcome {
  std::optional<std::uint32_t> number;  // when the entry was written whole
  // When it was not: the name of the errno of the call that failed
  // ("EACCES"), or the rule that refused it ("not a regular file").
  std::string whyNot;
};

// The rules of the log's own that keep an entry out, as whyNot words them.
constexpr const char* kNotARegularFile = "not a regular file";  // a directory, a FIFO, a terminal
constexpr const char* kMoreThanOneLink = "more than one link";  // in a folder others can write
constexpr const char* kRotatedAgainAndAgain = "rotated again and again";
constexpr const char* kTailUnreadable = "the tail cannot be read";     // the last number cannot be told
constexpr const char* kWriteStoppedShort = "the write stopped short";  // and said no more
constexpr const char* kNoLocalTime = "no local time";
constexpr const char* kOutOfMemory = "out of memory";
constexpr const char* kRefusalRules[] = {kNotARegularFile,   kMoreThanOneLink, kRotatedAgainAndAgain, kTailUnreadable,
                                         kWriteStoppedShort, kNoLocalTime,     kOutOfMemory};

// Why a step of an append keeps the entry out, as EntryOutcome::whyNot
// says; nothing where the append goes on.
using WhyNot = std::optional<std::string>;

// The name of an errno ("ENOSPC"), or "errno N" for one the C library does
// not name.
std::string errnoName(int error);

}  // namespace keyinfo
