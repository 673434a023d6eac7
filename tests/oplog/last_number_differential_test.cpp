// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
// The log's number recovery against the independent oracle, on logs built
// at random from the pieces that matter to it, read in blocks of the real
// sizes and in tiny ones, so that lines straddle block boundaries everywhere;
// and sparse logs, whose pages of NUL bytes are holes the walk passes over.
// The fuzzer explores further; this keeps the comparison in every ordinary
// test run.
#include "oplog/last_number.h"

#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "oracle/last_number_oracle.h"
#include "support/memory_file.h"

namespace keyinfo {
namespace {

const std::vector<std::string> kPieces = {
    "op #",
    "op #",
    "op #41:",
    ":",
    ":",
    "\n",
    "\n",
    "\n",
    std::string(1, '\0'),
    "-",
    "+",
    "0",
    "7",
    "4294967295",
    "4294967296",
    "00000000000000000001",
    "x",
    " ",
    "\r",
    std::string(53, '-'),
    std::string(60, 'y'),
    "operation: DONGLE GET KEY",
    "op #" + std::string(93, '0') + "41",  // its last digit is the 99th byte: the last one read
};

// Runs of NUL bytes long enough to fill a page of their own wherever they
// start: holes, in a sparse log.
const std::vector<std::string> kNulRuns = {std::string(std::size_t{2} * 4096, '\0'),
                                           std::string(std::size_t{3} * 4096 + 7, '\0')};

using BlockSizes = std::vector<std::pair<std::size_t, std::size_t>>;  // first and largest
const TailReading kRealReading;
const LogCalls kCalls;
// Tiny and fixed, tiny and growing, and the real ones.
const BlockSizes kBlockSizes = {
    {1, 1}, {2, 2}, {3, 3}, {7, 7}, {1, 64}, {3, 24}, {kRealReading.firstBlockBytes, kRealReading.largestBlockBytes}};
// Growing only: a fixed tiny block would read the NUL bytes around a hole one by one.
const BlockSizes kSparseBlockSizes = {{1, 64}, {3, 24}, {kRealReading.firstBlockBytes, kRealReading.largestBlockBytes}};

std::string randomLog(std::mt19937& random, bool sparse) {
  std::uniform_int_distribution<std::size_t> pieceCount(0, 60), piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<std::size_t> nulRun(0, kNulRuns.size() - 1), oneIn(0, 10);
  std::string log;
  for (std::size_t n = pieceCount(random); n > 0; --n) {
    log += sparse && oneIn(random) == 0 ? kNulRuns[nulRun(random)] : kPieces[piece(random)];
  }
  return log;
}

// Whether recovery from `log`, as `file` holds it, agrees with the oracle in
// blocks of every size given; counts the logs that hold a number.
void expectAgreement(const std::string& log, const testing::MemoryFile& file, const BlockSizes& sizes, int& found) {
  const std::uint32_t expected = testing::oracleLastNumber(log);
  found += expected != 0;
  for (const auto& [first, largest] : sizes) {
    TailReading reading;
    reading.firstBlockBytes = first;
    reading.largestBlockBytes = largest;
    ASSERT_EQ(recoverLastNumber(kCalls, file.fd(), log.size(), reading), expected)
        << "blocks of " << first << " to " << largest << ", log: " << ::testing::PrintToString(log);
  }
}

TEST(LastNumberDifferentialTest, AgreesWithTheOracleOnRandomLogsWhateverTheBlockSize) {
  std::mt19937 random(20151204);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed, so a failure replays
  int found = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string log = randomLog(random, false);
    expectAgreement(log, testing::MemoryFile(log), kBlockSizes, found);
  }
  EXPECT_GT(found, 100) << "the random logs rarely hold a number: the comparison proves little";
}

TEST(LastNumberDifferentialTest, AgreesWithTheOracleOnSparseLogs) {
  std::mt19937 random(20261214);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed, so a failure replays
  int found = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string log = randomLog(random, true);
    expectAgreement(log, testing::MemoryFile(log, testing::MemoryFile::Holes::ForNulPages), kSparseBlockSizes, found);
  }
  EXPECT_GT(found, 30) << "the random logs rarely hold a number: the comparison proves little";
}

}  // namespace
}  // namespace keyinfo
