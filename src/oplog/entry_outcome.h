// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace keyinfo {

// Why an entry was not written: a call that failed, or one of the log's
// own rules.
enum class Refusal {
  CallFailed,            // the call's errno says why
  NotARegularFile,       // a directory, a FIFO, a terminal
  MoreThanOneLink,       // in a folder others can write
  RotatedAgainAndAgain,  // renamed again after the pass past the cap
  TailUnreadable,        // the last number cannot be told
  WriteStoppedShort,     // and said no more
  NoLocalTime,
  OutOfMemory,
};

struct WhyNotWritten {
  Refusal refusal = Refusal::CallFailed;
  int error = 0;  // the errno, for CallFailed

  bool operator==(const WhyNotWritten& other) const { return refusal == other.refusal && error == other.error; }
};

// A call that failed with `error`.
inline WhyNotWritten callFailed(int error) { return WhyNotWritten{Refusal::CallFailed, error}; }

// Why a step of an append keeps the entry out; nothing where it goes on.
using WhyNot = std::optional<WhyNotWritten>;

// What became of one entry: the number it was given, or why it was not
// written. The log tells nobody itself; its caller may.
struct EntryOutcome {
  std::optional<std::uint32_t> number;  // when the entry was written whole
  WhyNot whyNot;                        // when it was not
};

// The words that say each rule, in the system's log and the man page.
struct RefusalWords {
  Refusal refusal;
  const char* words;
};
constexpr RefusalWords kRefusalWords[] = {
    {Refusal::NotARegularFile, "not a regular file"},
    {Refusal::MoreThanOneLink, "more than one link"},
    {Refusal::RotatedAgainAndAgain, "rotated again and again"},
    {Refusal::TailUnreadable, "the tail cannot be read"},
    {Refusal::WriteStoppedShort, "the write stopped short"},
    {Refusal::NoLocalTime, "no local time"},
    {Refusal::OutOfMemory, "out of memory"},
};

// Why, in words: the name of the errno of the call that failed ("ENOSPC",
// or "errno N" for one the C library does not name), or the rule's words
// ("not a regular file").
std::string describe(const WhyNotWritten& why);

// The name of an errno ("ENOSPC"), or "errno N" for one the C library does
// not name.
std::string errnoName(int error);

}  // namespace keyinfo
