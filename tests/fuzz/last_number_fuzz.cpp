// Differential fuzzing of log number recovery: any bytes as the log's
// content must give the number the independent oracle gives, whether the
// log is read from memory or from a real file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <unistd.h>

#include <boost/filesystem/path.hpp>

#include "oplog/last_number.h"
#include "oracle/last_number_oracle.h"

namespace {

// One scratch file for the whole run, rewritten for every input.
const boost::filesystem::path& scratchLog() {
  static const boost::filesystem::path path = [] {
    char name[] = "/tmp/keyinfo-fuzz-log-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    return boost::filesystem::path(name);
  }();
  return path;
}

void writeScratchLog(const std::string& content) {
  std::FILE* file = std::fopen(scratchLog().c_str(), "wb");
  if (file == nullptr || std::fwrite(content.data(), 1, content.size(), file) != content.size()) std::abort();
  std::fclose(file);
}

void expectSame(const char* how, std::uint32_t program, std::uint32_t oracle) {
  if (program == oracle) return;
  std::fprintf(stderr, "recovery %s gave %u, the oracle %u\n", how, program, oracle);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string log(reinterpret_cast<const char*>(data), size);
  const std::uint32_t oracle = keyinfo::testing::oracleLastNumber(log);

  std::istringstream inMemory(log);
  expectSame("from memory", keyinfo::recoverLastNumber(inMemory), oracle);

  writeScratchLog(log);
  expectSame("from a file", keyinfo::readLastNumber(scratchLog()), oracle);
  return 0;
}
