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
# With FS=tmpfs, ext4, xfs or btrfs, the log is on a fresh file system of
# that kind (the others on a loop device), in a mount namespace of the
# script's own (root only); else in the temporary folder. With KEY=PATH,
# every run reads that key instead of none: a good key's runs log nothing,
# the wall time to set beside logging runs'. Each round also prints its
# wall time, from the start of the first run to the end of the last.
# With FLOORS=1 (the default for plain logging runs), every round runs two
# more batches of RUNS beside keyinfo's, the floors: dd appending the same
# entry with fdatasync (no lock, no number), and bench/numbered_appender.c
# (a blocking lock, the tail read, the numbered entry, fdatasync).
# Usage: bash bench/concurrent_runs.sh KEYINFO RUNS TRACE [FLUSH_MS [ROUNDS]]
set -euo pipefail
keyinfo="$(realpath "$1")"
runs="$2"
trace="$3"
flush_ms="${4:-100}"
rounds="${5:-3}"
fs="${FS:-}"
key="${KEY:+$(realpath "$KEY")}"
bash "$(dirname "$0")/../scripts/install-deps.sh" strace util-linux xfsprogs btrfs-progs e2fsprogs >/dev/null
if [ -n "$fs" ] && [ -z "${KEYINFO_BENCH_NAMESPACE:-}" ]; then
  exec unshare --mount --propagation private env KEYINFO_BENCH_NAMESPACE=1 bash "$0" "$@"
fi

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
trap 'umount -l "$work/disk" 2>/dev/null || true; rm -rf "$work"; [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}"' EXIT
mkdir "$work/disk"
case "$fs" in
  "") ;;
  tmpfs) mount -t tmpfs -o size=512m tmpfs "$work/disk" ;;
  ext4 | xfs | btrfs)
    truncate -s 1G "$work/disk.img"
    "mkfs.$fs" -q "$work/disk.img" >/dev/null 2>&1 || "mkfs.$fs" "$work/disk.img" >/dev/null
    mount -o loop "$work/disk.img" "$work/disk"
    ;;
  *) echo "FS is tmpfs, ext4, xfs or btrfs" >&2; exit 2 ;;
esac

# An entry as keyinfo writes it, for the floors to append.
(cd "$work" && env -u KEYINFO_KEY "$keyinfo" >/dev/null 2>&1 || true)
awk 'NR <= 7' "$work/kvt_log" >"$work/entry"
floors="${FLOORS:-$([ "$trace" = plain ] && [ -z "$key" ] && echo 1 || echo 0)}"
if [ "$floors" = 1 ]; then
  cc -O2 -o "$work/numbered_appender" "$(dirname "$0")/numbered_appender.c"
fi

# Runs RUNS copies of COMMAND at once in a fresh folder of the disk, all let
# go together, and prints what came of them, as LABEL.
batch() {  # label, command...
  local label="$1"
  shift
  rm -rf "$work/disk/log" && mkdir "$work/disk/log"
  exec 4>"$work/go"
  flock -x 4
  (
    cd "$work/disk/log"
    for ((run = 0; run < runs; run++)); do
      (
        flock -s "$work/go" true
        start=$EPOCHREALTIME
        env ${key:+KEYINFO_KEY="$key"} ${key:--u KEYINFO_KEY} timeout 120 "$@" >/dev/null 2>&1 || true
        echo "$start $EPOCHREALTIME" >>"$work/times"
      ) &
    done
    flock -u 4
    wait
  )
  exec 4>&-
  touch "$work/disk/log/kvt_log"  # a good key's runs make none
  entries="$(grep -c '^op #' "$work/disk/log/kvt_log" || true)"
  twice="$({ grep '^op #' "$work/disk/log/kvt_log" || true; } | sort | uniq -d | wc -l)"
  [ "$label" != dd ] || twice="(not numbered)"
  slowest="$(awk '{ d = $2 - $1; if (d > m) m = d } END { printf "%.2f", m }' "$work/times")"
  wall="$(awk 'NR == 1 || $1 < s { s = $1 } $2 > e { e = $2 } END { printf "%.2f", e - s }' "$work/times")"
  rm -f "$work/times"
  echo "$label: $runs runs${fs:+ on $fs}${key:+ with a key}, $trace, flush $flush_ms ms: $entries entries," \
       "$twice numbers given twice, slowest run $slowest s, wall $wall s"
}

for ((round = 1; round <= rounds; round++)); do
  batch keyinfo "${command[@]}"
  if [ "$floors" = 1 ]; then
    batch dd dd if="$work/entry" of=kvt_log oflag=append conv=notrunc,fdatasync status=none
    batch "numbered appender" "$work/numbered_appender" kvt_log "$work/entry"
  fi
done
