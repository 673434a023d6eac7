#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Mutation testing by hand-picked one-line faults: puts each fault of the
# list below into its file, builds in build-mutants/, runs every test but
# the package and VM tests (ctest -LE 'package|vm'), and puts the file back.
# Prints each fault as killed (some test failed) or SURVIVED, and the count;
# fails when any survived, or when a fault no longer applies (its line has
# changed: mend the list). Each line of the list: a file, a tab, and a sed
# expression with # as its delimiter.
# Usage: bash scripts/mutants.sh [PATTERN]   (only the faults whose line matches)
set -euo pipefail
cd "$(dirname "$0")/.."
pattern="${1:-}"

mutants=$(cat <<'EOF'
src/common/full_io.h	s#if (put <= 0) break;#if (put < 0) break;#
src/report/key_info_report.cpp	s#  errno = 0;  // a stream#  // a stream#
src/report/key_info_report.h	s#kProductVersion{2, 2}#kProductVersion{2, 3}#
src/report/terminal_text.cpp	s#{0x061C, 0x061C}#{0x061D, 0x061D}#
src/report/terminal_text.cpp	s#{0x200B, 0x200F}#{0x200C, 0x200F}#
src/report/terminal_text.cpp	s#{0x034F, 0x034F}#{0x034E, 0x034E}#
src/report/terminal_text.cpp	s#{0xE0000, 0xE0FFF}#{0xE0001, 0xE007F}#
src/keyaccess/key_errors.cpp	s#    case EPERM: return DONGLE_ACCESS_DENIED;#    case EPERM: return DONGLE_READ_ERROR;#
src/keyaccess/key_image.cpp	s#kMaxFailureCount = 4294967295U#kMaxFailureCount = 4294967294U#
src/keyaccess/key_image.cpp	s#c <= 'f') digit#c <= 'e') digit#
src/keyaccess/open_key.cpp	s#(S_ISCHR(mode) || S_ISBLK(mode))#S_ISCHR(mode)#
src/oplog/operation_log.cpp	s#O_RDONLY | O_DIRECTORY | O_CLOEXEC#O_PATH | O_DIRECTORY | O_CLOEXEC#
src/oplog/operation_log.cpp	s#log.locked ? 0 : kUnlockedHeadroom#0#
src/oplog/operation_log.cpp	s#if (log.locked) unlockLog#if (false) unlockLog#
src/oplog/log_file.cpp	s#flags, 0666);#flags, 0644);#g
src/oplog/log_file.cpp	s#readable = fd >= 0 || errno != EACCES;#readable = true;#
src/oplog/log_file.cpp	s#    if (pastTheCap) return#    if (calls.now() - start >= patience.cap) return#
src/oplog/log_lock.cpp	s#!inTheWay || inTheWay->l_type == F_RDLCK#!inTheWay#
src/oplog/log_lock.cpp	s#!inTheWay || inTheWay->l_type == F_RDLCK#!inTheWay || inTheWay->l_type != F_WRLCK#
src/oplog/log_lock.cpp	s#errno == EACCES ? EWOULDBLOCK : errno#errno#
src/oplog/log_lock.cpp	s#runsLock(drawMark(calls), F_WRLCK)#runsLock(drawMark(calls), F_RDLCK)#
src/oplog/local_time.h	s#kZoneLoadBound{500}#kZoneLoadBound{50}#
src/oplog/local_time.cpp	s#seconds += kSecondsADay;#seconds += 0;#
src/oplog/local_time.cpp	s#if (days < (date(1400, 1, 1)#if (days <= (date(1400, 1, 1)#
src/oplog/retry.h	s#kLockWaitStalled{10000}#kLockWaitStalled{5000}#
src/oplog/retry.h	s#kLockWaitCap{60000}#kLockWaitCap{30000}#
src/oplog/retry.cpp	s#    if (result == EINTR) continue;##
src/oplog/retry.cpp	s#if (now >= deadline) return result;#if (now > deadline) return result;#
src/oplog/log_lock.cpp	s#std::min(changedAt_ + patience_.stalled, start_.run + patience_.cap)#changedAt_ + patience_.stalled#
src/oplog/log_lock.cpp	s#std::min(changedAt_ + patience_.stalled, start_.run + patience_.cap)#start_.run + patience_.cap#
src/oplog/log_lock.cpp	s#    if (seen_ \&\& !sameLock(\*seen_, \*inTheWay)) changedAt_ = now;##
src/oplog/log_lock.cpp	s#static_cast<off_t>(kMarksFrom + random % kMarkRange)#static_cast<off_t>(calls.gettid())#
src/oplog/log_lock.cpp	s#one.l_start == other.l_start \&\& ##
src/oplog/log_lock.cpp	s#    if (now < firstLookAt_) return wakeAt_ = firstLookAt_;.*##
src/oplog/log_room.cpp	s#return needed <= space.f_bavail;#return needed <= (::geteuid() == 0 ? space.f_bfree : space.f_bavail);#
src/oplog/log_room.cpp	s#\*endAfter - \*end <= headroom / 2#true#
src/oplog/log_room.cpp	s#\*endAfter - \*end <= headroom / 2#*endAfter == *end#
src/oplog/log_room.cpp	s#\*endAfter - \*end <= headroom / 2#*endAfter - *end <= headroom#
src/oplog/log_room.cpp	s#endOf(calls, fd) != static_cast<std::uint64_t>(landedEnd)#false#
src/oplog/log_room.cpp	s#    headroom = std::max(headroom, kUnlockedHeadroom);##
src/oplog/log_room.cpp	s#withinFileSizeLimit(calls, \*end, count + headroom)#withinFileSizeLimit(calls, *end, count)#
src/oplog/log_room.cpp	s#^  return ENOSPC;#  return 0;#
src/oplog/log_room.h	s#kUnlockedHeadroom = std::size_t{1} << 20#kUnlockedHeadroom = std::size_t{1} << 10#
src/oplog/last_number.cpp	s#std::memset(buffer_.get(), '\\0', nulBytes);#std::memset(buffer_.get(), 'y', nulBytes);#
src/oplog/last_number.cpp	s#kMaxLineBytes - nulBytes));#kMaxLineBytes));#
src/oplog/last_number.cpp	s#failed_ = read.error != 0;#failed_ = false;#
src/oplog/last_number.cpp	s#^  return offset;#  return std::nullopt;#
src/oplog/log_file.cpp	s#  error = errno;#  error = 0;#
src/oplog/log_room.cpp	s#if (!end) return errno;#if (!end) return EFBIG;#
src/oplog/log_room.cpp	s#written.error != 0 ? callFailed(written.error) : #false ? callFailed(written.error) : #
src/oplog/operation_log.cpp	s#refused(WhyNotWritten{Refusal::TailUnreadable})#refused(WhyNotWritten{Refusal::NoLocalTime})#
src/systemlog/system_log.cpp	s#data.size(), MSG_DONTWAIT,#data.size(), 0,#
src/systemlog/system_log.cpp	s#return error == ENOENT || error == ENOTDIR || error == ECONNREFUSED || error == EPROTOTYPE;#return error == ENOENT;#
src/systemlog/system_log.cpp	s#if (nobodyListens(error) \&\&#if (true \&\&#
src/systemlog/system_log.cpp	s#find('\\n') == std::string::npos#find('\\n') != 0#
src/systemlog/system_log.cpp	s#(number >> (8 \* i))#(number >> (8 * (7 - i)))#
src/systemlog/system_log.cpp	s#data.size() ? 0 : EMSGSIZE;#data.size() ? 0 : 0;#
src/systemlog/system_log.cpp	s#  if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;##
src/systemlog/system_log.cpp	s#kUserFacility = 1 << 3#kUserFacility = 0#
src/report/failure_recorder.cpp	s#(\*folder / path).lexically_normal().string()#(*folder / path).string()#
src/report/failure_recorder.cpp	s#if (!failure.detail.empty()) ##
src/report/failure_recorder.cpp	s#" in " + escapeForTerminal(logPath)#" in " + logPath#
src/report/failure_recorder.cpp	s#known.messageId != nullptr) return known.messageId;#known.messageId != nullptr) break;#
src/oplog/retry.h	s#kFirstLookAtLock{1000}#kFirstLookAtLock{500}#
src/oplog/retry.h	s#kReaderLockWait{1000}#kReaderLockWait{2000}#
src/oplog/retry.h	s#kLeaseWait{1000}#kLeaseWait{500}#
src/oplog/retry.h	s#kLockLookInterval{100}#kLockLookInterval{1000}#
src/oplog/log_lock.cpp	s#event.sigev_notify = SIGEV_THREAD_ID;#event.sigev_notify = SIGEV_SIGNAL;#
src/oplog/log_lock.cpp	s#    wake.sa_handler = onLockWaitWake;#    wake.sa_handler = onLockWaitWake;\n    wake.sa_flags = SA_RESTART;#
src/oplog/log_lock.cpp	s#calls.pthread_sigmask(SIG_UNBLOCK, #calls.pthread_sigmask(SIG_BLOCK, #
src/oplog/log_lock.cpp	s#    if (maskSet_) static_cast<void>(calls_.pthread_sigmask(SIG_SETMASK, &formerMask_, nullptr));##
src/oplog/log_lock.cpp	s#const bool stopped = !timerMade_ || calls_.timer_delete(timer_) == 0 || disarm();#const bool stopped = true;#
src/oplog/log_lock.cpp	s#        changedAt_(start.log),#        changedAt_(start.run),#
src/oplog/log_lock.cpp	s#firstLookAt_(start.log + patience.firstLook)#firstLookAt_(start.run + patience.firstLook)#
src/oplog/log_lock.cpp	s#return start_.log + patience_.reader;#return firstLookAt_;#
src/oplog/log_lock.cpp	s#wakeAt_ = std::min(deadline, now + kLockLookInterval);#wakeAt_ = deadline;#
src/oplog/log_lock.cpp	s#const bool armed = waker.armFor(wait.wakeAt() - calls.now());#const bool armed = false;#
src/oplog/log_file.cpp	s#openToAppend(calls, \*place, folder, patience, wait.log, error)#openToAppend(calls, *place, folder, patience, start, error)#
src/oplog/log_file.cpp	s#if (folder.ownedByAnother) owners.emplace#if (false) owners.emplace#
src/oplog/log_file.cpp	s#calls.setgroups(0, nullptr) != 0) return;#false) return;#
src/oplog/log_file.cpp	s#    if (groupsDropped_) static_cast<void>(calls_.setgroups(groups_.size(), groups_.data()));##
src/oplog/log_file.cpp	s#  if (calls.fstat(place.folder.get(), &folder) != 0) return {};#  if (calls.fstat(place.folder.get(), \&folder) != 0) return Folder{false, {}};#
src/oplog/log_calls.cpp	s#      geteuid(::geteuid),#      geteuid(::getuid),#
src/oplog/operation_log.cpp	s#  } catch (const std::bad_alloc&) {#  } catch (const std::bad_alloc\&) {\n    return std::nullopt;#
src/oplog/entry_outcome.cpp	s#"errno " + std::to_string(error)#"errno"#
src/oplog/log_room.cpp	s#count + headroom)) return EFBIG;#count + headroom)) return EOPNOTSUPP;#
src/oplog/log_room.cpp	s#  return (end + block - 1) / block \* block;#  return end;#
src/oplog/log_room.cpp	s#  if (end != dataEnd || end == 0#  if (end == 0#
src/oplog/last_number.cpp	s#    const bool ask = held_ > 0;#    const bool ask = true;#
src/oplog/last_number.cpp	s#  point.endsInData = tail.lastByte().value_or('\\0') != '\\0';#  point.endsInData = true;#
src/oplog/last_number.cpp	s#const std::uint64_t probe = hole - std::min(hole, step);#const std::uint64_t probe = 0;#
src/report/failure_recorder.cpp	s#    if (errno != ERANGE) break;#    break;#
src/report/failure_recorder.cpp	s#  if (keyPath) message#  if (keyPath \&\& !keyPath->empty()) message#
src/report/main.cpp	s#keyPath != nullptr ? std::optional#keyPath != nullptr \&\& *keyPath != 0 ? std::optional#
EOF
)

bash scripts/install-deps.sh --tests >/dev/null
cmake -S . -B build-mutants -DBUILD_TESTING=ON -DKEYINFO_SYSTEM_TESTS=OFF >/dev/null
cmake --build build-mutants -j"$(nproc)" >/dev/null

killed=0 survived=0 stale=0
current=""
trap '[ -z "$current" ] || mv "$current.orig" "$current"' EXIT  # a run cut short leaves no fault behind
while IFS=$'\t' read -r file expression; do
  [ -z "$pattern" ] || grep -q -- "$pattern" <<<"$file $expression" || continue
  cp "$file" "$file.orig"
  current="$file"
  sed -i "$expression" "$file"
  if cmp -s "$file" "$file.orig"; then
    echo "STALE     $file: $expression"
    stale=$((stale + 1))
  elif ! cmake --build build-mutants -j"$(nproc)" >/dev/null 2>&1; then
    echo "STALE     $file: $expression (does not build)"
    stale=$((stale + 1))
  elif ctest --test-dir build-mutants -LE 'package|vm' -j"$(nproc)" --stop-on-failure >/dev/null 2>&1; then
    echo "SURVIVED  $file: $expression"
    survived=$((survived + 1))
  else
    echo "killed    $file: $expression"
    killed=$((killed + 1))
  fi
  mv "$file.orig" "$file"
  current=""
done <<<"$mutants"
cmake --build build-mutants -j"$(nproc)" >/dev/null
echo "$killed killed, $survived survived, $stale stale"
[ "$survived" -eq 0 ] && [ "$stale" -eq 0 ]
