#pragma once

#include <cstdint>
#include <istream>

#include <boost/filesystem/path.hpp>

namespace keyinfo {

// The number of the last entry in a log, found by walking back from the end
// over at most 21 lines and reading at most 99 bytes of each. Returns 0 when
// no entry line is found, when the number does not convert, or on any read
// failure. The first line of the log is never examined.
std::uint32_t recoverLastNumber(std::istream& log);

// recoverLastNumber over the log file at `path`; 0 when it cannot be opened.
std::uint32_t readLastNumber(const boost::filesystem::path& path);

}  // namespace keyinfo
