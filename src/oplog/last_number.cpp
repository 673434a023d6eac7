// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/last_number.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <unistd.h>

#include <boost/lexical_cast/try_lexical_convert.hpp>

#include "common/full_io.h"

namespace keyinfo {
namespace {

constexpr std::string_view kEntryPrefix = "op #";

// The offset of the first data at or after `offset` of the file open on
// `fd` (SEEK_DATA): nothing past the end of the data, and `offset` itself
// where the file system cannot tell, which counts as data.
std::optional<std::uint64_t> nextData(const LogCalls& calls, int fd, std::uint64_t offset) {
  const off_t found = calls.lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  if (found >= 0) return static_cast<std::uint64_t>(found);
  if (errno == ENXIO) return std::nullopt;
  return offset;
}

// The offset of the first hole at or after `offset` (SEEK_HOLE): `offset`
// itself when it lies in one, the end of the file when none follows, and
// nothing where the file system cannot tell, which counts as data.
std::optional<std::uint64_t> nextHole(const LogCalls& calls, int fd, std::uint64_t offset) {
  const off_t found = calls.lseek(fd, static_cast<off_t>(offset), SEEK_HOLE);
  if (found >= 0) return static_cast<std::uint64_t>(found);
  return std::nullopt;
}

// The file's bytes from some block start up to the end of the file, read a
// block at a time going backwards. Only the earliest block is kept, followed
// by the first 99 bytes of the block after it, which is all a line that
// starts in the earliest block can show. Before each read the file system
// is asked where the data lies, and only that is read: a hole (a sparse
// file's) holds no LF and reads as NUL bytes, and a block that is all hole
// is passed over with the rest of its hole, whose start is found going
// back from it.
class BackwardBlocks {
 public:
  BackwardBlocks(const LogCalls& calls, int fd, std::uint64_t size, const TailReading& reading)
      : calls_(calls),
        fd_(fd),
        reading_(reading),
        start_(size),
        nextBlockBytes_(reading.firstBlockBytes),
        buffer_(new char[reading.largestBlockBytes + kMaxLineBytes]) {}

  // The offset of the last LF before `end`; nothing when there is none or a
  // read fails.
  std::optional<std::uint64_t> lastLineEndBefore(std::uint64_t end) {
    while (true) {
      const std::size_t searched = static_cast<std::size_t>(std::min(end, start_ + held_) - start_);
      if (const void* found = ::memrchr(buffer_.get(), '\n', searched)) {
        return start_ + static_cast<std::uint64_t>(static_cast<const char*>(found) - buffer_.get());
      }
      if (start_ == 0 || !readBlockBefore()) return std::nullopt;
    }
  }

  // Whether a read failed (an I/O error, say), as opposed to finding no more.
  bool failed() const { return failed_; }

  // The file's last byte, once the block that holds it has been read.
  std::optional<char> lastByte() const { return lastByte_; }

  // Up to 99 bytes from `offset`, which lies in the earliest block read.
  std::string_view bytesAt(std::uint64_t offset, std::uint64_t count) const {
    const std::size_t index = static_cast<std::size_t>(offset - start_);
    return std::string_view(buffer_.get() + index, static_cast<std::size_t>(std::min(count, held_ - index)));
  }

 private:
  enum class Block { Read, AllHole, Short };

  // The first block starts on a multiple of its size.
  bool readBlockBefore() {
    const std::uint64_t blockStart = held_ == 0 ? (start_ - 1) / reading_.firstBlockBytes * reading_.firstBlockBytes
                                                : start_ - std::min<std::uint64_t>(start_, nextBlockBytes_);
    const std::size_t blockLength = static_cast<std::size_t>(start_ - blockStart);
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(held_, kMaxLineBytes));
    std::memmove(buffer_.get() + blockLength, buffer_.get(), kept);
    const Block block = readData(blockStart);
    if (block == Block::Short) return false;
    if (held_ == 0) lastByte_ = block == Block::AllHole ? '\0' : buffer_[blockLength - 1];
    nextBlockBytes_ = std::min(2 * nextBlockBytes_, reading_.largestBlockBytes);
    if (block == Block::AllHole) {
      std::memmove(buffer_.get(), buffer_.get() + blockLength, kept);  // as it was
      passOver(holeStartBefore(blockStart));
      return true;
    }
    start_ = blockStart;
    held_ = blockLength + kept;
    return true;
  }

  // Reads the data between `from` and the earliest block into the buffer,
  // and NUL bytes for its holes; nothing is read of a block that is all
  // hole. Short where a read fell short: an I/O error, or a file cut short.
  // The first block, a few KiB at most and where an ordinary log's walk
  // ends, is read without asking.
  Block readData(std::uint64_t from) {
    const bool ask = held_ > 0;
    for (std::uint64_t at = from; at < start_;) {
      char* const into = buffer_.get() + (at - from);
      const std::uint64_t holeAt = ask ? std::min(nextHole(calls_, fd_, at).value_or(start_), start_) : start_;
      if (holeAt == at) {  // a hole, up to the next data
        const std::uint64_t dataAt = std::min(nextData(calls_, fd_, at).value_or(start_), start_);
        if (at == from && dataAt == start_) return Block::AllHole;
        std::memset(into, '\0', static_cast<std::size_t>(dataAt - at));
        at = dataAt;
        continue;
      }
      const std::size_t length = static_cast<std::size_t>(holeAt - at);
      const Transfer read = readFully(calls_.pread, fd_, into, length, static_cast<off_t>(at));
      if (read.bytes != length) {
        failed_ = read.error != 0;  // not a file cut short, which holds no more
        return Block::Short;
      }
      at = holeAt;
    }
    return Block::Read;
  }

  // Where the hole that covers `knownFrom` up to the earliest block starts:
  // going back from it in steps that double, each asking where the next
  // data lies, so that a hole costs questions in proportion to the
  // logarithm of its length, and the data found just before it costs what
  // its own extents do.
  std::uint64_t holeStartBefore(std::uint64_t knownFrom) const {
    std::uint64_t hole = knownFrom;  // no data from here up to the earliest block
    for (std::uint64_t step = reading_.firstBlockBytes; hole > 0; step *= 2) {
      const std::uint64_t probe = hole - std::min(hole, step);
      const std::optional<std::uint64_t> data = nextData(calls_, fd_, probe);
      if (data && *data < hole) return lastDataEndBefore(*data, hole);
      hole = probe;
    }
    return 0;
  }

  // The end of the last data before `hole`, from the data at `data`.
  std::uint64_t lastDataEndBefore(std::uint64_t data, std::uint64_t hole) const {
    while (true) {
      const std::uint64_t end = std::min(nextHole(calls_, fd_, data).value_or(hole), hole);
      const std::optional<std::uint64_t> next = end < hole ? nextData(calls_, fd_, end) : std::nullopt;
      if (!next || *next >= hole) return end;
      data = *next;
    }
  }

  // Takes the bytes from `holeStart` up to the earliest block as read: NUL
  // bytes, of which the first 99 are kept.
  void passOver(std::uint64_t holeStart) {
    const std::size_t nulBytes = static_cast<std::size_t>(std::min(start_ - holeStart, kMaxLineBytes));
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(held_, kMaxLineBytes - nulBytes));
    std::memmove(buffer_.get() + nulBytes, buffer_.get(), kept);
    std::memset(buffer_.get(), '\0', nulBytes);
    start_ = holeStart;
    held_ = nulBytes + kept;
  }

  const LogCalls& calls_;
  int fd_;
  const TailReading& reading_;
  std::uint64_t start_;     // file offset of buffer_[0]
  std::uint64_t held_ = 0;  // bytes of buffer_ that hold the file
  std::size_t nextBlockBytes_;
  std::optional<char> lastByte_;
  bool failed_ = false;
  std::unique_ptr<char[]> buffer_;  // left uninitialized: only the pages a read fills are touched
};

// The number between "op #" and the first colon after it; 0 when it does not convert.
std::uint32_t entryNumber(std::string_view line) {
  const std::size_t colon = line.find(':', kEntryPrefix.size() + 1);
  const std::string_view text = line.substr(
      kEntryPrefix.size(), colon == std::string_view::npos ? std::string_view::npos : colon - kEntryPrefix.size());
  unsigned int number = 0;
  if (!boost::conversion::try_lexical_convert(text.data(), text.size(), number)) return 0;
  return number;
}

// Walks back over the lines that end at `lineEnd`, the LF that ends the
// last complete line, and those before it.
std::uint32_t lastNumberFrom(BackwardBlocks& tail, std::optional<std::uint64_t> lineEnd) {
  for (int examined = 0; lineEnd && examined < kMaxExaminedLines; ++examined) {
    const std::optional<std::uint64_t> lineEndAbove = tail.lastLineEndBefore(*lineEnd);
    if (!lineEndAbove) return 0;
    const std::uint64_t lineStart = *lineEndAbove + 1;
    const std::uint64_t lineLength = *lineEnd - lineStart;
    std::string_view line = tail.bytesAt(lineStart, std::min(lineLength, kMaxLineBytes));
    line = line.substr(0, line.find('\0'));  // the text ends at its first NUL
    if (line.substr(0, kEntryPrefix.size()) == kEntryPrefix) return entryNumber(line);
    if (lineLength > kMaxLineBytes) return 0;  // a line too long to read ends the walk
    lineEnd = lineEndAbove;
  }
  return 0;
}

}  // namespace

std::optional<AppendPoint> findAppendPoint(const LogCalls& calls, int fd, std::uint64_t size,
                                           const TailReading& reading) {
  BackwardBlocks tail(calls, fd, size, reading);
  // Each examined line runs from just after one LF up to the LF after it.
  const std::optional<std::uint64_t> lastLineEnd = tail.lastLineEndBefore(size);
  AppendPoint point;
  point.needsLineEnd = tail.lastByte().value_or('\n') != '\n';
  point.endsInData = tail.lastByte().value_or('\0') != '\0';
  point.lastNumber = lastNumberFrom(tail, lastLineEnd);
  if (tail.failed()) return std::nullopt;
  return point;
}

std::uint32_t recoverLastNumber(const LogCalls& calls, int fd, std::uint64_t size, const TailReading& reading) {
  return findAppendPoint(calls, fd, size, reading).value_or(AppendPoint{}).lastNumber;
}

}  // namespace keyinfo
