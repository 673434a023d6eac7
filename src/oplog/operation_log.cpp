// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "oplog/operation_log.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "common/ascii_text.h"
#include "common/file_descriptor.h"
#include "oplog/last_number.h"
#include "oplog/local_time.h"
#include "oplog/log_lock.h"
#include "oplog/log_room.h"

namespace keyinfo {
namespace {

namespace fs = boost::filesystem;

// Serializes appends within the process; never destroyed, so it outlives
// every thread that may still append while the process ends.
boost::mutex& processLogLock() {
  static auto* lock = new boost::mutex;
  return *lock;
}

// Makes the names in `folder` durable. ext4, vfat and XFS write a new name
// with the file's own flush, but POSIX does not promise so, and some file
// systems (ext2's own driver) write it only with the folder. fsync needs
// the folder open for reading.
void flushFolder(const LogCalls& calls, const FileDescriptor& folder) {
  const FileDescriptor readable =
      ownedDescriptor(calls, calls.openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (readable.isOpen()) static_cast<void>(calls.fsync(readable.get()));  // the log swallows its failures
}

EntryOutcome refused(WhyNotWritten whyNot) { return EntryOutcome{std::nullopt, whyNot}; }

// The present moment in local time, as localTimeNow gives it; nothing
// where it cannot be converted.
std::optional<boost::posix_time::ptime> localTimeOrNothing(const LogCalls& calls) {
  try {
    return localTimeNow(calls);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

OperationLog::OperationLog(fs::path path, Patience patience) : path_(std::move(path)), patience_(patience) {}

OperationLog::OperationLog(fs::path path, LogCalls calls, Patience patience)
    : path_(std::move(path)), calls_(std::move(calls)), patience_(patience) {}

void OperationLog::appendEntry(std::wstring_view operation, KeyStatus status, std::wstring_view detail) const noexcept {
  static_cast<void>(append(operation, status, detail));  // the log never reports its own failures
}

EntryOutcome OperationLog::append(std::wstring_view operation, KeyStatus status,
                                  std::wstring_view detail) const noexcept {
  try {
    // The local time comes first: loading the time zone may be slow, and
    // must not be so while holding the log.
    const std::optional<boost::posix_time::ptime> localTime = localTimeOrNothing(calls());
    if (!localTime) return refused(WhyNotWritten{Refusal::NoLocalTime});
    Written written =
        writeUnderLock(OperationEntry{0, std::wstring(operation), status, std::wstring(detail), *localTime});
    // On the disk before keyinfo goes on: a board loses power when its plug
    // is pulled. The flush also carries any earlier run's entry that its own
    // flush has not yet carried.
    if (written.outcome.number) static_cast<void>(calls().fdatasync(written.log.file.get()));
    return written.outcome;
  } catch (...) {
    // Running out of memory (or of what the process lock needs) loses the
    // entry, and the caller carries on. The reason fits the string itself.
    return refused(WhyNotWritten{Refusal::OutOfMemory});
  }
}

OperationLog::Written OperationLog::writeUnderLock(OperationEntry entry) const {
  const boost::lock_guard<boost::mutex> guard(processLogLock());
  LogOpening log = openLogForEntry(calls(), path_, patience_);
  if (!log.file.isOpen()) return {{}, refused(log.whyNot.value_or(WhyNotWritten{}))};
  // A log that may only be written starts its numbering again; one whose
  // tail cannot be read (an I/O error) takes no entry rather than a number
  // it may already hold.
  const std::optional<AppendPoint> point =
      log.readable ? findAppendPoint(calls(), log.file.get(), log.size) : AppendPoint{};
  if (!point) return {{}, refused(WhyNotWritten{Refusal::TailUnreadable})};
  entry.number = point->lastNumber + 1;
  // One write: an LF to end a last line added without one, then the entry.
  const std::string text = (point->needsLineEnd ? "\n" : "") + toAscii(formatEntry(entry));
  // Without the lock, other runs may write ahead of this one.
  const std::size_t headroom = log.locked ? 0 : kUnlockedHeadroom;
  const std::optional<std::uint64_t> dataEnd = point->endsInData ? std::optional(log.size) : std::nullopt;
  WhyNot whyNot = reserveRoomFor(calls(), log.file.get(), text.size(), headroom, dataEnd);
  if (!whyNot) whyNot = writeWhole(calls(), log.file.get(), text);
  if (whyNot) return {{}, refused(*whyNot)};
  // The first entry's run makes the log's name durable, whoever made the
  // file, and before any other run can append: no run ends with its entry
  // in a log whose name a power cut could still lose.
  if (log.size == 0) flushFolder(calls(), log.folder);
  // The entry's own flush may take as long as the disk likes (an SD card:
  // a tenth of a second and more); no other run need wait for it.
  if (log.locked) unlockLog(calls(), log.file.get());
  return {std::move(log), EntryOutcome{entry.number, {}}};
}

}  // namespace keyinfo
