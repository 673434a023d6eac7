// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// Differential fuzzing of log number recovery: any bytes as the log's
// content must give the number the independent oracle gives, read in blocks
// of the real sizes and in tiny ones, from memory (as written, and sparse)
// and from a real file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "oplog/last_number.h"
#include "oracle/last_number_oracle.h"
#include "support/memory_file.h"

namespace {

// One scratch file for the whole run, rewritten for every input.
int scratchLog() {
  static const int fd = [] {
    char name[] = "/tmp/keyinfo-fuzz-log-XXXXXX";
    const int opened = ::mkstemp(name);
    if (opened < 0) std::abort();
    ::unlink(name);
    return opened;
  }();
  return fd;
}

void writeScratchLog(const std::string& content) {
  if (::ftruncate(scratchLog(), 0) != 0 ||
      ::pwrite(scratchLog(), content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) {
    std::abort();
  }
}

// First and largest block sizes: tiny and fixed, tiny and growing, and the real ones.
const std::pair<std::size_t, std::size_t> kBlockSizes[] = {
    {1, 1},
    {2, 2},
    {3, 3},
    {7, 7},
    {1, 64},
    {3, 24},
    {keyinfo::TailReading{}.firstBlockBytes, keyinfo::TailReading{}.largestBlockBytes}};

const keyinfo::LogCalls kCalls;

void expectSame(const char* how, const keyinfo::TailReading& reading, std::uint32_t program, std::uint32_t oracle) {
  if (program == oracle) return;
  std::fprintf(stderr, "recovery %s in blocks of %zu to %zu gave %u, the oracle %u\n", how, reading.firstBlockBytes,
               reading.largestBlockBytes, program, oracle);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string log(reinterpret_cast<const char*>(data), size);
  const std::uint32_t oracle = keyinfo::testing::oracleLastNumber(log);

  const keyinfo::testing::MemoryFile inMemory(log);
  for (const auto& [first, largest] : kBlockSizes) {
    keyinfo::TailReading reading;
    reading.firstBlockBytes = first;
    reading.largestBlockBytes = largest;
    expectSame("from memory", reading, keyinfo::recoverLastNumber(kCalls, inMemory.fd(), size, reading), oracle);
  }

  // Sparse: its pages of NUL bytes are holes, which the walk passes over.
  const keyinfo::testing::MemoryFile sparse(log, keyinfo::testing::MemoryFile::Holes::ForNulPages);
  expectSame("from a sparse file", {}, keyinfo::recoverLastNumber(kCalls, sparse.fd(), size), oracle);

  writeScratchLog(log);
  expectSame("from a file", {}, keyinfo::recoverLastNumber(kCalls, scratchLog(), size), oracle);
  return 0;
}
