#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Runs keyinfo with chroot in an empty root that holds only itself, two key
# images and one zone file: the static binary needs nothing else from a
# system, and its log entries carry that zone's local time.
# Usage: empty_root_test.sh KEYINFO LINK_MODE(static-pie|static|shared) EXAMPLES_DIR DEMO_REPORT
set -euo pipefail
keyinfo="$1"
mode="$2"
examples="$3"
demo_report="$4"  # the demo key's six lines
[ "$mode" != shared ] || { echo "skipped: a shared build needs the system's libraries"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "skipped: chroot needs root"; exit 77; }

zone=Asia/Kathmandu  # UTC+05:45, a local time unlike any machine's default
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
mkdir -p "$root/etc"
cp "$keyinfo" "$root/keyinfo"
cp "$examples/demo.key" "$examples/end_date_not_a_date.key" "$root/"
cp "/usr/share/zoneinfo/$zone" "$root/etc/localtime"

fail() { echo "$*"; exit 1; }
# keyinfo in the empty root, with nothing in its environment but the key;
# chroot starts it in /, where its log goes.
chroot="$(command -v chroot)"
run() { timeout 30 env -i KEYINFO_KEY="$1" "$chroot" "$root" /keyinfo >"$scratch/out" 2>"$scratch/err"; }

run /demo.key || fail "the demo key: exit status $?"
expected="$(cat "$demo_report")"
[ "$(cat "$scratch/out")" = "$expected" ] || fail "the demo key printed: $(cat "$scratch/out")"
[ ! -s "$scratch/err" ] || fail "the demo key said: $(cat "$scratch/err")"
[ ! -e "$root/kvt_log" ] || fail "the demo key left a log"

before="$(date +%s)"
run /end_date_not_a_date.key || fail "the impossible end date: exit status $?"
after="$(date +%s)"
[ "$(cat "$scratch/err")" = "Failed to query end date." ] || fail "standard error: $(cat "$scratch/err")"
grep -qx "operation: DONGLE QUERY EXPIRATION DATE" "$root/kvt_log" || fail "no entry: $(cat "$root/kvt_log")"
stamp="$(sed -n 's|^time: \([0-9]*\)/\([0-9]*\)/\([0-9]*\) \(.*\)$|\3-\1-\2 \4|p' "$root/kvt_log")"
logged="$(TZ="$zone" date -d "$stamp" +%s)"  # the entry's time read as $zone's local time
# time(2) reads the kernel's coarse clock, which may still show the second
# before the one date(1) read just earlier: a second's slack, where a wrong
# zone would be hours off.
[ "$logged" -ge "$((before - 1))" ] && [ "$logged" -le "$after" ] ||
  fail "the entry's time $stamp is not $zone's local time between $(TZ="$zone" date -d "@$before") and $(TZ="$zone" date -d "@$after")"
