#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Starts RUNS keyinfo processes at once on one fresh log, each logging one
# entry, ROUNDS times: every run is made ready first, and all are let go
# together when a lock they all wait for is let go; and prints for each round the entries written, the
# numbers given twice and the slowest run's time (from its start to its
# end, as its parent saw it). TRACE says how each run is started:
#   plain   keyinfo alone
#   light   under strace --seccomp-bpf, every fdatasync slowed by FLUSH_MS
#   full    under strace -f (every system call stopped), every fdatasync
#           slowed by FLUSH_MS
# With BUSY=1 (the default), two shell loops keep both cores busy meanwhile.
# Usage: bash bench/concurrent_runs.sh KEYINFO RUNS TRACE [FLUSH_MS [ROUNDS]]
set -euo pipefail
keyinfo="$(realpath "$1")"
runs="$2"
trace="$3"
flush_ms="${4:-100}"
rounds="${5:-3}"
bash "$(dirname "$0")/../scripts/install-deps.sh" strace >/dev/null

inject=(-e inject=fdatasync:delay_exit=$((flush_ms * 1000)))
case "$trace" in
  plain) command=("$keyinfo") ;;
  light) command=(strace --seccomp-bpf -f -qq -o /dev/null -e trace=fdatasync "${inject[@]}" "$keyinfo") ;;
  full) command=(strace -f -qq -o /dev/null "${inject[@]}" "$keyinfo") ;;
  *) echo "TRACE is plain, light or full" >&2; exit 2 ;;
esac

busy=()
if [ "${BUSY:-1}" = 1 ]; then
  for _ in 1 2; do
    bash -c 'while :; do :; done' &
    busy+=("$!")
  done
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"; [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}"' EXIT

for ((round = 1; round <= rounds; round++)); do
  rm -rf "$work/log" && mkdir "$work/log"
  exec 4>"$work/go"
  flock -x 4
  (
    cd "$work/log"
    for ((run = 0; run < runs; run++)); do
      (
        flock -s "$work/go" true
        start=$EPOCHREALTIME
        env -u KEYINFO_KEY timeout 120 "${command[@]}" >/dev/null 2>&1 || true
        echo "$start $EPOCHREALTIME" >>"$work/times"
      ) &
    done
    flock -u 4
    wait
  )
  exec 4>&-
  entries="$(grep -c '^op #' "$work/log/kvt_log")"
  twice="$(grep '^op #' "$work/log/kvt_log" | sort | uniq -d | wc -l)"
  slowest="$(awk '{ d = $2 - $1; if (d > m) m = d } END { printf "%.2f", m }' "$work/times")"
  rm -f "$work/times"
  echo "$runs runs, $trace, flush $flush_ms ms: $entries entries, $twice numbers given twice, slowest run $slowest s"
done
