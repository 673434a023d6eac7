#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Another process holds a lock on the log while RUNS keyinfo runs start at
# once, ROUNDS times, for every KIND of lock and every STATE of its holder
# (bench/lock_holder.c says which): a reader's, as user 4242, who may only
# read the log (flock-ex, flock-sh, ofd-read, posix-read), and a writer's,
# as root (ofd-write). Prints a line for each: the slowest run's time over
# the rounds (from its start to its end, as its parent saw it), and the
# entries written, the torn pieces (texts between separators that are no
# whole entry) and the numbers given twice, summed over the rounds. The
# log is on a fresh tmpfs, in a mount namespace of its own; with ROOM=N
# that tmpfs is full but for N bytes. Needs root.
# Usage: bash bench/reader_holds_lock.sh KEYINFO [RUNS [ROUNDS]]
#   KINDS="flock-ex ofd-read" STATES="S t" ROOM=6000 ... to choose
set -euo pipefail
keyinfo="$(realpath "$1")"
runs="${2:-20}"
rounds="${3:-3}"
kinds="${KINDS:-flock-ex flock-sh ofd-read posix-read ofd-write}"
states="${STATES:-S R T t D}"
[ "$(id -u)" = 0 ] || { echo "reader_holds_lock.sh needs root" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/lock_holder" "$(dirname "$0")/lock_holder.c"
chmod 755 "$work"

# One round in a mount namespace of its own: prints "slowest entries torn twice".
round() {
  local kind="$1" state="$2" disk="$work/disk" holder user=()
  mkdir -p "$disk"
  mount -t tmpfs -o size=64m tmpfs "$disk"
  chmod 755 "$disk"
  (cd "$disk" && for _ in 1 2 3; do env -u KEYINFO_KEY "$keyinfo" >/dev/null 2>&1 || true; done)
  chmod 644 "$disk/kvt_log"
  if [ -n "${ROOM:-}" ]; then
    head -c 100000000 /dev/zero >"$disk/filler" 2>/dev/null || true
    truncate -s "-$ROOM" "$disk/filler"
  fi
  [ "$kind" = ofd-write ] || user=(setpriv --reuid=4242 --regid=4242 --clear-groups)
  setsid "${user[@]}" "$work/lock_holder" "$disk/kvt_log" "$kind" "$state" >"$work/held" &
  holder=$!
  for _ in $(seq 100); do [ -s "$work/held" ] && break; sleep 0.05; done
  sleep 0.2  # into its state
  : >"$work/times"
  for ((run = 0; run < runs; run++)); do
    (
      cd "$disk"
      start=$EPOCHREALTIME
      env -u KEYINFO_KEY timeout 60 "$keyinfo" >/dev/null 2>&1 || true
      echo "$start $EPOCHREALTIME" >>"$work/times"
    ) &
  done
  wait $(jobs -p | grep -vx "$holder")
  kill -9 -- "-$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  awk '{ d = $2 - $1; if (d > m) m = d } END { printf "%.2f ", m }' "$work/times"
  grep -c '^op #' "$disk/kvt_log" | awk '{ printf "%d ", $1 - 3 }'
  awk 'BEGIN { sep = sprintf("%53s", ""); gsub(/ /, "-", sep) }
       $0 == sep { if (n && n != 7) bad++; n = 0 } { n++ } END { if (n != 7) bad++; printf "%d ", bad + 0 }' "$disk/kvt_log"
  grep '^op #' "$disk/kvt_log" | sort | uniq -d | wc -l
  umount -l "$disk"
}

echo "$runs runs at once, $rounds rounds${ROOM:+, a tmpfs full but for $ROOM bytes}"
for kind in $kinds; do
  for state in $states; do
    slowest=0 entries=0 torn=0 twice=0
    for ((r = 1; r <= rounds; r++)); do
      read -r s e t w < <(unshare --mount --propagation private bash -c \
        "work='$work' keyinfo='$keyinfo' runs=$runs ROOM='${ROOM:-}'; $(declare -f round); round $kind $state")
      slowest="$(awk -v a="$slowest" -v b="$s" 'BEGIN { print (b > a ? b : a) }')"
      entries=$((entries + e)) torn=$((torn + t)) twice=$((twice + w))
    done
    echo "$kind $state: slowest $slowest s, $entries entries, $torn torn, $twice numbers given twice"
  done
done
