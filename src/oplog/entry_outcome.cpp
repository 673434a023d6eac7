// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/entry_outcome.h"

#include <cstring>

namespace keyinfo {

std::string errnoName(int error) {
  const char* const name = ::strerrorname_np(error);  // thread-safe, unlike strerror
  return name != nullptr ? name : "errno " + std::to_string(error);
}

std::string describe(const WhyNotWritten& why) {
  for (const RefusalWords& rule : kRefusalWords) {
    if (rule.refusal == why.refusal) return rule.words;
  }
  return errnoName(why.error);
}

}  // namespace keyinfo
