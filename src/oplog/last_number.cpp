#include "oplog/last_number.h"

#include <fstream>
#include <string>

#include <boost/lexical_cast.hpp>

namespace keyinfo {
namespace {

constexpr int kMaxExaminedLines = 21;
constexpr std::streamsize kMaxLineBytes = 99;
const std::string kEntryPrefix = "op #";

bool stepBack(std::istream& log) {
  if (!log) return false;
  const std::istream::pos_type position = log.tellg();
  if (position == std::istream::pos_type(-1) || position == std::istream::pos_type(0)) {
    return false;
  }
  log.seekg(position - std::streamoff(1));
  return static_cast<bool>(log);
}

// Walks back over two line ends and stops on the second, so that the line
// after it is the one above the line (or the end) the walk started from.
bool findStartOfPreviousLine(std::istream& log) {
  for (int crossed = 0; crossed < 2; ++crossed) {
    if (!stepBack(log)) return false;
    while (log.peek() != '\n') {
      if (!stepBack(log)) return false;
    }
  }
  return true;
}

// Reads the line after the LF the stream is on and returns to the LF that
// ends it. A line longer than the limit leaves the stream failed, so the
// next walk back fails.
std::string readLineAfter(std::istream& log) {
  log.seekg(1, std::ios::cur);
  char buffer[kMaxLineBytes + 1] = {};
  log.getline(buffer, sizeof buffer);
  log.seekg(-1, std::ios::cur);
  return std::string(buffer);  // the text ends at its first NUL
}

// The number between "op #" and the first colon after it; 0 when it does not convert.
std::uint32_t entryNumber(const std::string& line) {
  const std::size_t colon = line.find(':', kEntryPrefix.size() + 1);
  const std::size_t length = colon == std::string::npos ? std::string::npos : colon - kEntryPrefix.size();
  unsigned int number = 0;
  if (!boost::conversion::try_lexical_convert(line.substr(kEntryPrefix.size(), length), number)) {
    return 0;
  }
  return number;
}

}  // namespace

std::uint32_t recoverLastNumber(std::istream& log) {
  log.seekg(0, std::ios::end);
  for (int examined = 0; examined < kMaxExaminedLines; ++examined) {
    if (!findStartOfPreviousLine(log)) return 0;
    const std::string line = readLineAfter(log);
    if (line.compare(0, kEntryPrefix.size(), kEntryPrefix) == 0) return entryNumber(line);
  }
  return 0;
}

std::uint32_t readLastNumber(const boost::filesystem::path& path) {
  std::ifstream log;
  log.rdbuf()->pubsetbuf(nullptr, 0);  // the walk back seeks at every byte
  log.open(path.string(), std::ios::binary);
  return log ? recoverLastNumber(log) : 0;
}

}  // namespace keyinfo
