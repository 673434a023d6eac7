#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Entries survive a power cut. Boots Debian's own kernel under
# qemu-system-x86_64 with a virtio disk holding an ext4, then a vfat, file
# system; in the VM keyinfo runs without a key in a loop, each run logging
# one entry, and says on the console when each run has ended. The host cuts
# the power (kills qemu) at a random moment, checks the disk with the file
# system's own tools (e2fsck, then debugfs; fsck.vfat, then mtools), and
# boots again on the same disk, three times for each file system. After each
# cut: every run that ended has its entry in the log, the whole entries are
# numbered 1, 2, 3 ... once each, no NUL byte is in the log, and at most one
# torn piece is there for each cut. KEYINFO_CUT_SEED replays the moments of
# an earlier run.
# Usage: power_cut_test.sh KEYINFO LINK_MODE(static-pie|static|shared) WORK_DIR
set -euo pipefail
keyinfo="$1"
mode="$2"
work="$3"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/vm_kit.sh"

vm_require_keyinfo "$keyinfo" "$mode"
for tool in mkfs.ext4 e2fsck debugfs mkfs.vfat fsck.vfat mcopy; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh --tests installs it)"
done
vm_fetch "$work/debs"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
vm_unpack "$work/debs" "$scratch/unpacked" virtio_pci virtio_blk ext4 crc32c_generic vfat nls_cp437 nls_ascii
vm_probe_accel "$scratch/unpacked" "$work"
echo "booting with -accel $vm_accel"
vm_make_root "$scratch/root" "$scratch/unpacked" "$keyinfo" "$here/power_cut_init.sh"
vm_pack_root "$scratch/root" "$scratch/initramfs.gz"

seed="${KEYINFO_CUT_SEED:-$(date +%s)}"
RANDOM="$seed"
echo "cut moments from KEYINFO_CUT_SEED=$seed"
cuts_per_file_system=3

# The highest N of the "keyinfo-run N done" lines on CONSOLE, 0 for none.
runs_ended() { tr -d '\r' <"$1" | sed -n 's/^keyinfo-run \([0-9]*\) done$/\1/p' | tail -1 | grep . || echo 0; }

# Boots on DISK with file system FS and cuts the power at a random moment
# 1 to 4 s after the first run has ended; prints the runs that ended.
boot_and_cut() {
  local disk="$1" fs="$2" console="$scratch/console" deadline qemu
  : >"$console"
  vm_command "$scratch/unpacked" "$scratch/initramfs.gz" "$console" "keyinfo_fs=$fs"
  # Writes that reach the disk image survive qemu's end; what the guest
  # holds in its own memory does not, as on a board whose plug is pulled.
  "${vm_qemu[@]}" -drive "file=$disk,format=raw,if=virtio,cache=unsafe" >"$scratch/qemu.out" 2>&1 &
  qemu=$!
  deadline=$((SECONDS + 240))
  until [ "$(runs_ended "$console")" -ge 1 ]; do
    if ! kill -0 "$qemu" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      kill -9 "$qemu" 2>/dev/null || true
      fail "$fs: no run ended in the VM: $(cat "$scratch/qemu.out") $(tr -d '\r' <"$console" | tail -20)"
    fi
    sleep 0.1
  done
  sleep "$((1 + RANDOM % 3)).$((RANDOM % 10))"
  kill -9 "$qemu"
  wait "$qemu" 2>/dev/null || true
  runs_ended "$console"
}

# Checks the disk with FS's own tools and copies its log to FILE.
check_disk() {
  local disk="$1" fs="$2" log="$3" status=0
  if [ "$fs" = ext4 ]; then
    e2fsck -fy "$disk" >"$scratch/fsck.out" 2>&1 || status=$?
    [ "$status" -le 1 ] || fail "ext4: e2fsck found the disk broken: $(cat "$scratch/fsck.out")"
    debugfs -R "cat /kvt_log" "$disk" >"$log" 2>/dev/null
  else
    fsck.vfat -a "$disk" >"$scratch/fsck.out" 2>&1 || status=$?
    [ "$status" -le 1 ] || fail "vfat: fsck.vfat found the disk broken: $(cat "$scratch/fsck.out")"
    : >"$log"
    MTOOLS_SKIP_CHECK=1 mcopy -n -i "$disk" ::KVT_LOG "$log" 2>/dev/null || true
  fi
}

# Audits LOG, which holds no NUL byte: prints its whole entries and its torn
# pieces (text between two separators that is not one whole entry, or
# before the first), and fails unless the whole entries are numbered one
# after the other, each number once; a torn piece's number counts as used.
audit() {
  local unterminated=0
  [ ! -s "$1" ] || [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ] || unterminated=1
  awk -v unterminated="$unterminated" '
    function end_piece() {
      if (lines == 0) return
      if (separated && lines == 7 && good) {
        if (number != due) { printf "entry %d where %d was due\n", number, due > "/dev/stderr"; bad = 1 }
        whole++
      } else {
        torn++
      }
      if (numbered) due = number + 1
      lines = 0; separated = 0; numbered = 0; good = 1
    }
    BEGIN { due = 1; good = 1 }
    $0 == "-----------------------------------------------------" { end_piece(); lines = 1; separated = 1; next }
    {
      lines++
      if (lines == 2 && $0 ~ /^op #[0-9]+:$/) { number = substr($0, 5, length($0) - 5) + 0; numbered = 1 }
      else if (lines == 3) good = good && $0 == "operation: DONGLE OPEN"
      else if (lines == 4) good = good && $0 ~ /^time: [0-9][0-9]\/[0-9][0-9]\/[0-9][0-9][0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$/
      else if (lines == 5) good = good && $0 == "status/error code: 000-005"
      else if (lines == 6) good = good && $0 == "status/error info: DONGLE_NOT_FOUND"
      else if (lines == 7) good = good && $0 == "Opening dongle failed."
      else good = 0
    }
    END { if (unterminated) good = 0; end_piece(); printf "%d %d\n", whole, torn; exit bad }
  ' "$1"
}

ended=0
for fs in ext4 vfat; do
  disk="$scratch/$fs.img"
  truncate -s 64M "$disk"
  if [ "$fs" = ext4 ]; then mkfs.ext4 -q -F "$disk"; else mkfs.vfat "$disk" >/dev/null; fi
  ended=0
  for ((cut = 1; cut <= cuts_per_file_system; cut++)); do
    # An assignment of its own: a boot_and_cut that fails ends the test here.
    runs="$(boot_and_cut "$disk" "$fs")"
    ended=$((ended + runs))
    check_disk "$disk" "$fs" "$scratch/kvt_log"
    [ "$(tr -d '\000' <"$scratch/kvt_log" | wc -c)" -eq "$(wc -c <"$scratch/kvt_log")" ] ||
      fail "$fs, cut $cut: the log holds NUL bytes"
    counts="$(audit "$scratch/kvt_log")" || fail "$fs, cut $cut: entries out of order"
    read -r whole torn <<<"$counts"
    echo "$fs, cut $cut: $ended runs ended, $whole whole entries, $torn torn pieces"
    [ "$whole" -ge "$ended" ] || fail "$fs, cut $cut: $((ended - whole)) of $ended ended runs lost their entries"
    [ "$whole" -le "$((ended + cut))" ] || fail "$fs, cut $cut: more entries than runs"
    [ "$torn" -le "$cut" ] || fail "$fs, cut $cut: $torn torn pieces after $cut cuts"
  done
done
