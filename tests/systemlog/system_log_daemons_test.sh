#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# keyinfo's messages as the real daemons take them, each daemon started
# for the test in a mount namespace of its own (a tmpfs over /run, /var/log
# and the catalog's folders), so that the machine's own logs see nothing:
# - systemd-journald: every field of two entries exactly, as journalctl -o
#   json reads them back (a key's path with a line end and an escape, a log
#   in a folder whose name has them too, one entry written and one refused);
#   journalctl -x explains the message from the catalog; and the suite's
#   own command-line tests send it nothing;
# - the same journald stopped (SIGSTOP), its queue full: a run ends at
#   once, its report, status and entry as without any daemon;
# - busybox's syslogd on /dev/log, where the journal's socket is left by a
#   journald that has ended: one line, user.err, tagged keyinfo[PID].
# Every run of keyinfo is also compared with the same run where no daemon
# listens. Needs root (for the namespace and the daemons); skipped without.
# Usage: system_log_daemons_test.sh KEYINFO KEYINFO_TESTS CATALOG EXAMPLES
set -euo pipefail
fail() { echo "$*"; exit 1; }
skip() { echo "$*: skipped"; exit 77; }

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || skip "not root: the daemons and the mount namespace need root"
  for tool in unshare journalctl jq busybox; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh --tests installs it)"
  done
  journald=""
  for candidate in /usr/lib/systemd/systemd-journald /lib/systemd/systemd-journald; do
    [ -x "$candidate" ] && { journald="$candidate"; break; }
  done
  [ -n "$journald" ] || skip "systemd-journald is not installed (package systemd)"
  unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace can be made here"
  exec unshare --mount --propagation private bash "$0" --inside "$journald" "$@"
fi

journald="$2" keyinfo="$3" tests="$4" catalog="$5" examples="$6"
for folder in /run /var/log /var/lib/systemd/catalog /usr/lib/systemd/catalog; do
  [ -d "$folder" ] || continue
  mount -t tmpfs tmpfs "$folder"
done
work="$(mktemp -d)"
chmod 755 "$work"
trap 'kill -CONT $daemon 2>/dev/null; kill $daemon 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
daemon=""

# Waits up to ten seconds for a command to succeed.
await() {
  local tries=100
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# Runs keyinfo in FOLDER with KEYINFO_KEY set to KEY, at most 15 s:
# everything a user sees of it (exit status, output, error, the log).
run() {
  local folder="$1" key="$2" status=0
  (cd "$folder" && KEYINFO_KEY="$key" timeout 15 "$keyinfo" >"$work/out" 2>"$work/err") || status=$?
  printf '%s\n' "exit status $status" "$(cat "$work/out" "$work/err")" "$(sed 's/^time: .*/time: T/' "$folder/kvt_log" 2>/dev/null)"
}

esc=$'\033'
bad_key="$work/end date"$'\n'"$esc[31mnot a date.key"
cp "$examples/end_date_not_a_date.key" "$bad_key"
# A folder whose log cannot be written: the log's name is a folder.
refusing="$work/log"$'\n'"$esc[2Jhere"
mkdir -p "$refusing/kvt_log"
written="$work/written"
mkdir "$written"
# A key named by a variable that is set but empty: its field is there, empty.
unnamed="$work/unnamed"
mkdir "$unnamed"

# What a user sees of each run where no daemon listens.
without_bad="$(run "$written" "$bad_key")"
without_refused="$(run "$refusing" "$work/no key.key")"
without_unnamed="$(run "$unnamed" "")"
rm "$written/kvt_log" "$unnamed/kvt_log"

"$journald" >"$work/journald.out" 2>&1 &
daemon=$!
await test -S /run/systemd/journal/socket || fail "journald made no socket: $(cat "$work/journald.out")"
journal() { journalctl --directory=/run/log/journal --no-pager SYSLOG_IDENTIFIER=keyinfo "$@"; }
count() { journal -o json | wc -l; }

# The suite's own runs of failing keys reach no daemon.
"$tests" --gtest_filter=KeyinfoCliTest.NumberingContinuesAcrossRuns >"$work/suite" 2>&1 ||
  fail "the command-line test failed: $(tail -20 "$work/suite")"

[ "$(run "$written" "$bad_key")" = "$without_bad" ] || fail "a run beside journald differs from one without"
[ "$(run "$refusing" "$work/no key.key")" = "$without_refused" ] || fail "a refused entry's run differs"
[ "$(run "$unnamed" "")" = "$without_unnamed" ] || fail "an empty key's run differs"
await test "$(count)" -ge 3 || fail "journald holds $(count) of keyinfo's 3 messages: $(journal)"
[ "$(count)" -eq 3 ] || fail "journald holds $(count) messages, the suite's own among them: $(journal)"

# Every field keyinfo sends, as journalctl reads them back: a value with
# bytes that are not printable is an array of its bytes.
fields='with_entries(select(.key | test("^(MESSAGE|MESSAGE_ID|PRIORITY|SYSLOG_IDENTIFIER|KEYINFO_.*)$")))'
got="$(journal -o json | jq -S -c "$fields")"
bytes() { printf '%s' "$1" | od -An -tu1 -v | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /,/g; s/.*/[&]/'; }
expected="$(jq -S -c -n --arg log "$written/kvt_log" --argjson key "$(bytes "$bad_key")" --arg unnamed "$unnamed/kvt_log" \
  --arg refused "$(printf '%s' "$refusing" | sed 's/\x1b/\\x1B/g' | sed ':a;N;$!ba;s/\n/\\n/g')/kvt_log" '
  {MESSAGE: ("DONGLE QUERY EXPIRATION DATE failed: INVALID_DATE_ON_DONGLE (op #1 in " + $log + ")"),
   MESSAGE_ID: "d3592dd81bb1413680969589fab59138", PRIORITY: "3", SYSLOG_IDENTIFIER: "keyinfo",
   KEYINFO_OPERATION: "DONGLE QUERY EXPIRATION DATE", KEYINFO_STATUS: "INVALID_DATE_ON_DONGLE",
   KEYINFO_STATUS_CODE: "1006", KEYINFO_DETAIL: "Retrieving expiration date from dongle failed.",
   KEYINFO_KEY: $key, KEYINFO_LOG: $log, KEYINFO_ENTRY: "1"},
  {MESSAGE: ("DONGLE OPEN failed: DONGLE_NOT_FOUND (no entry in " + $refused + ": EISDIR)"),
   MESSAGE_ID: "baff859c54274f3aa5ba55d0b3cdf576", PRIORITY: "3", SYSLOG_IDENTIFIER: "keyinfo",
   KEYINFO_OPERATION: "DONGLE OPEN", KEYINFO_STATUS: "DONGLE_NOT_FOUND", KEYINFO_STATUS_CODE: "1",
   KEYINFO_DETAIL: "Opening dongle failed.", KEYINFO_KEY: "'"$work"'/no key.key", KEYINFO_LOG_ERROR: "EISDIR"},
  {MESSAGE: ("DONGLE OPEN failed: DONGLE_NOT_FOUND (op #1 in " + $unnamed + ")"),
   MESSAGE_ID: "baff859c54274f3aa5ba55d0b3cdf576", PRIORITY: "3", SYSLOG_IDENTIFIER: "keyinfo",
   KEYINFO_OPERATION: "DONGLE OPEN", KEYINFO_STATUS: "DONGLE_NOT_FOUND", KEYINFO_STATUS_CODE: "1",
   KEYINFO_DETAIL: "Opening dongle failed.", KEYINFO_KEY: "", KEYINFO_LOG: $unnamed, KEYINFO_ENTRY: "1"}')"
[ "$got" = "$expected" ] || fail "the journal holds:
$got
where keyinfo should have sent:
$expected"

# journalctl -x explains the message from the installed catalog.
cp "$catalog" /usr/lib/systemd/catalog/keyinfo.catalog
journalctl --update-catalog
journal -x MESSAGE_ID=d3592dd81bb1413680969589fab59138 |
  grep -q "Subject: The hardware key holds a date that does not exist (INVALID_DATE_ON_DONGLE)" ||
  fail "journalctl -x does not explain the message: $(journal -x)"

# A journald that has stopped reading: once its queue is full, a run drops
# its message at once and is otherwise as without the daemon.
kill -STOP "$daemon"
for _ in $(seq 1000); do
  echo MESSAGE=filler | timeout 0.2 logger --journald 2>/dev/null || break  # a send that waits: the queue is full
done
! echo MESSAGE=filler | timeout 0.2 logger --journald 2>/dev/null || fail "the stopped journald's queue never filled"
rm "$written/kvt_log"
start=$SECONDS
[ "$(run "$written" "$bad_key")" = "$without_bad" ] || fail "a run beside a stopped journald differs from one without"
echo "a run beside a stopped journald with a full queue: $((SECONDS - start)) s"
kill -CONT "$daemon"
kill "$daemon"
wait "$daemon" || true
daemon=""

# Syslog where the journal's socket is a journald's that ended.
test -S /run/systemd/journal/socket || fail "journald took its socket away"
mount -t tmpfs tmpfs /dev
mknod -m 666 /dev/null c 1 3
busybox syslogd -n -O "$work/messages" &
daemon=$!
await test -S /dev/log || fail "busybox syslogd made no /dev/log"
rm "$written/kvt_log"
[ "$(run "$written" "$bad_key")" = "$without_bad" ] || fail "a run beside syslogd differs from one without"
line="user.err keyinfo\[[0-9]+\]: DONGLE QUERY EXPIRATION DATE failed: INVALID_DATE_ON_DONGLE \(op #1 in $written/kvt_log\)$"
await grep -Eq "$line" "$work/messages" || fail "syslogd holds: $(cat "$work/messages")"
[ "$(grep -c keyinfo "$work/messages")" -eq 1 ] || fail "syslogd holds more than the one line: $(cat "$work/messages")"
echo "journald: every field; journalctl -x; a stopped journald; busybox syslogd: one line"
