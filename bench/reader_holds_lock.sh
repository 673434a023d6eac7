#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Another user who may only read the log holds its lock (flock(1) on a file
# it opens to read), while RUNS keyinfo runs start at once on a nearly full
# tmpfs of 256 KiB, ROUNDS times. Prints for each round the entries
# written, the torn pieces left (lines of no whole entry) and the slowest
# run's time. Needs root (the mount, and setpriv to the other user); the
# mount is in a namespace of its own.
# Usage: bash bench/reader_holds_lock.sh KEYINFO [RUNS [ROUNDS]]
set -euo pipefail
keyinfo="$(realpath "$1")"
runs="${2:-20}"
rounds="${3:-5}"
room="${ROOM:-6000}"  # bytes freed from the full disk
[ "$(id -u)" = 0 ] || { echo "reader_holds_lock.sh needs root" >&2; exit 1; }

round() {
  local disk
  disk="$(mktemp -d)"
  mount -t tmpfs -o size=256k tmpfs "$disk"
  chmod 755 "$disk"
  (cd "$disk" && for _ in 1 2 3; do env -u KEYINFO_KEY "$keyinfo" >/dev/null 2>&1 || true; done)
  chmod 644 "$disk/kvt_log"
  head -c 100000000 /dev/zero >"$disk/filler" 2>/dev/null || true  # the disk full ...
  truncate -s "-${room}" "$disk/filler"                             # ... but for a little room
  setpriv --reuid=4242 --regid=4242 --clear-groups flock --no-fork "$disk/kvt_log" sleep 60 &
  local holder=$!
  sleep 0.5
  for ((run = 0; run < runs; run++)); do
    (
      cd "$disk"
      start=$EPOCHREALTIME
      env -u KEYINFO_KEY timeout 60 "$keyinfo" >/dev/null 2>&1 || true
      echo "$start $EPOCHREALTIME" >>/dev/shm/keyinfo-bench-times
    ) &
  done
  wait $(jobs -p | grep -vx "$holder")
  kill "$holder" 2>/dev/null || true
  local entries torn slowest
  entries="$(($(grep -c '^op #' "$disk/kvt_log") - 3))"
  # A whole entry is 7 lines; what is left over is a piece.
  torn="$(awk 'BEGIN { sep = sprintf("%53s", ""); gsub(/ /, "-", sep) }
               $0 == sep { if (n && n != 7) bad++; n = 0 } { n++ } END { if (n != 7) bad++; print bad + 0 }' "$disk/kvt_log")"
  slowest="$(awk '{ d = $2 - $1; if (d > m) m = d } END { printf "%.2f", m }' /dev/shm/keyinfo-bench-times)"
  rm -f /dev/shm/keyinfo-bench-times
  umount -l "$disk" && rmdir "$disk"
  echo "$runs runs: $entries entries written, $torn torn pieces, slowest run $slowest s"
}

export -f round
for ((r = 1; r <= rounds; r++)); do
  unshare --mount --propagation private bash -c "keyinfo='$keyinfo' runs=$runs room=$room; $(declare -f round); round"
done
