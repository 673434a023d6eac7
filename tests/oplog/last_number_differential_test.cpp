// The log's number recovery against the independent oracle, on logs built
// at random from the pieces that matter to it. The fuzzer explores further;
// this keeps the comparison in every ordinary test run.
#include "oplog/last_number.h"

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oracle/last_number_oracle.h"
#include "support/temp_dir.h"

namespace keyinfo {
namespace {

const std::vector<std::string> kPieces = {
    "op #", "op #", "op #41:", ":", ":", "\n", "\n", "\n", std::string(1, '\0'), "-", "+", "0", "7",
    "4294967295", "4294967296", "00000000000000000001", "x", " ", "\r", std::string(53, '-'),
    std::string(60, 'y'), "operation: DONGLE GET KEY",
};

std::string randomLog(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> pieceCount(0, 60), piece(0, kPieces.size() - 1);
  std::string log;
  for (std::size_t n = pieceCount(random); n > 0; --n) log += kPieces[piece(random)];
  return log;
}

TEST(LastNumberDifferentialTest, AgreesWithTheOracleOnRandomLogs) {
  std::mt19937 random(20151204);
  testing::TempDir dir;
  int found = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string log = randomLog(random);
    const std::uint32_t expected = testing::oracleLastNumber(log);
    found += expected != 0;
    std::istringstream inMemory(log);
    ASSERT_EQ(recoverLastNumber(inMemory), expected) << "log: " << ::testing::PrintToString(log);
    if (i % 10 == 0) {
      testing::writeFile(dir / "kvt_log", log);
      ASSERT_EQ(readLastNumber(dir / "kvt_log"), expected) << "log: " << ::testing::PrintToString(log);
    }
  }
  EXPECT_GT(found, 100) << "the random logs rarely hold a number: the comparison proves little";
}

}  // namespace
}  // namespace keyinfo
