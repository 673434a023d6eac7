#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Runs RUNS keyinfo processes at once on one fresh log, each logging one
# entry, with every fdatasync slowed to FLUSH_MS milliseconds as an SD card
# may take (strace -e inject), ROUNDS times; prints for each round how many
# entries there are and how many numbers were given twice. A flush made
# while the log's lock is held makes waiters pass the lock's one-second
# bound and number alike.
# Usage: bash bench/slow_flush.sh KEYINFO RUNS FLUSH_MS [ROUNDS]
set -euo pipefail
keyinfo="$(realpath "$1")"
runs="$2"
flush_ms="$3"
rounds="${4:-3}"
bash "$(dirname "$0")/../scripts/install-deps.sh" strace >/dev/null
for ((round = 1; round <= rounds; round++)); do
  work="$(mktemp -d)"
  (
    cd "$work"
    for ((run = 0; run < runs; run++)); do
      env -u KEYINFO_KEY timeout 60 strace -f -qq -o /dev/null -e trace=fdatasync \
        -e inject=fdatasync:delay_exit=$((flush_ms * 1000)) "$keyinfo" >/dev/null 2>&1 &
    done
    wait
  )
  entries="$(grep -c '^op #' "$work/kvt_log")"
  twice="$(grep '^op #' "$work/kvt_log" | sort | uniq -d | wc -l)"
  echo "$runs runs, flush $flush_ms ms: $entries entries, $twice numbers given twice"
  rm -rf "$work"
done
