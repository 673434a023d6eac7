// Differential fuzzing of log number recovery: any bytes as the log's
// content must give the number the independent oracle gives, read in blocks
// of the real size and in tiny ones, from memory and from a real file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

void expectSame(const char* how, std::size_t blockBytes, std::uint32_t program, std::uint32_t oracle) {
  if (program == oracle) return;
  std::fprintf(stderr, "recovery %s in blocks of %zu gave %u, the oracle %u\n", how, blockBytes, program, oracle);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string log(reinterpret_cast<const char*>(data), size);
  const std::uint32_t oracle = keyinfo::testing::oracleLastNumber(log);

  const keyinfo::testing::MemoryFile inMemory(log);
  keyinfo::TailReading reading;
  const std::size_t realBlockBytes = reading.blockBytes;
  for (const std::size_t blockBytes : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, realBlockBytes}) {
    reading.blockBytes = blockBytes;
    expectSame("from memory", blockBytes, keyinfo::recoverLastNumber(inMemory.fd(), size, reading), oracle);
  }

  writeScratchLog(log);
  expectSame("from a file", realBlockBytes, keyinfo::recoverLastNumber(scratchLog(), size), oracle);
  return 0;
}
