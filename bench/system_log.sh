#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# What the system's log costs a run that logs one entry: in ROUNDS rounds
# (default 10), 20 runs each with no daemon (the journal's socket moved
# away), beside a systemd-journald that listens, and beside the same
# journald stopped (SIGSTOP) with its queue full. journald runs in a mount
# namespace of the script's own, with a tmpfs over /run and /var/log, so
# that the machine's own journal sees nothing. Prints the medians of the
# per-round medians and each ratio to the run without a daemon. Root only.
# Usage: bash bench/system_log.sh KEYINFO [ROUNDS]
set -euo pipefail
keyinfo="$(realpath "$1")"
rounds="${2:-10}"
key="$(realpath "$(dirname "$0")/../examples/end_date_not_a_date.key")"
if [ -z "${KEYINFO_BENCH_NAMESPACE:-}" ]; then
  bash "$(dirname "$0")/../scripts/install-deps.sh" hyperfine systemd bsdutils >/dev/null
  exec unshare --mount --propagation private env KEYINFO_BENCH_NAMESPACE=1 bash "$0" "$@"
fi

mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /var/log
[ ! -e /dev/log ] || mount --bind /dev/null /dev/log  # no syslog daemon either
journald=/usr/lib/systemd/systemd-journald
[ -x "$journald" ] || journald=/lib/systemd/systemd-journald
"$journald" >/dev/null 2>&1 &
daemon=$!
work="$(mktemp -d)"
trap 'kill -CONT $daemon; kill $daemon; rm -rf "$work"' EXIT
socket=/run/systemd/journal/socket
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done

block() {  # name: 20 runs of keyinfo, each logging one entry, their median (ms) appended to $work/NAME
  (cd "$work" && KEYINFO_KEY="$key" hyperfine -N --warmup 2 --runs 20 --export-csv "$work/block.csv" "$keyinfo" \
     >/dev/null 2>&1)
  awk -F, 'NR == 2 { print $(NF - 4) * 1000 }' "$work/block.csv" >> "$work/$1"
}
fill() {  # sends to the stopped journald until a send would wait
  for _ in $(seq 1000); do echo MESSAGE=filler | timeout 0.2 logger --journald 2>/dev/null || return 0; done
}
for ((i = 1; i <= rounds; i++)); do
  mv "$socket" "$socket.away"
  block none
  mv "$socket.away" "$socket"
  block listening
  kill -STOP "$daemon"
  fill
  block stopped
  kill -CONT "$daemon"
done

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
none="$(median "$work/none")"
for state in listening stopped; do
  awk -v state="$state" -v a="$(median "$work/$state")" -v b="$none" \
    'BEGIN { printf "a logging run beside a journald %-28s %6.2f ms vs %6.2f ms without: %.2f\n", state, a, b, a / b }'
done
echo "(goal for a journald that listens: at most 1.1; $rounds rounds, medians of per-round medians)"
