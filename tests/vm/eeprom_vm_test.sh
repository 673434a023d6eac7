#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# keyinfo on a real EEPROM driver. Boots Debian's own kernel under
# qemu-system-x86_64 with an initramfs holding the static keyinfo, a static
# busybox and two modules of that kernel: i2c-stub, which makes an SMBus with
# a chip at 0x50, and at24, which drives that chip as a 24c02 EEPROM and
# exposes it as an NVMEM file. A key's bytes are written through that file;
# then keyinfo reads it as root, reads an impossible end date and logs it in
# the VM's local time, is refused the root-only file as an ordinary user, and
# finds nothing once the device is deleted. The kernel and busybox packages
# are downloaded into WORK_DIR once, and never installed.
# Usage: eeprom_vm_test.sh KEYINFO LINK_MODE(static-pie|static|shared) WORK_DIR DEMO_REPORT
set -euo pipefail
keyinfo="$1"
mode="$2"
work="$3"
demo_report="$4"  # the demo key's six lines
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/vm_kit.sh"

vm_require_keyinfo "$keyinfo" "$mode"
vm_fetch "$work/debs"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
vm_unpack "$work/debs" "$scratch/unpacked" i2c_stub at24
vm_probe_accel "$scratch/unpacked" "$work"
echo "booting with -accel $vm_accel"

# The demo key's memory as a 24c02 holds it (256 bytes, word N at byte 2N,
# low byte first), with CELL=VALUE pairs changed as given.
eeprom() {
  local file="$1" cell value
  shift
  head -c 256 /dev/zero >"$file"
  for pair in 0=0x0C2F 14=1 15=4 32=331 33=2016 40=0xAB 41=0xC3 52=704 53=2015 "$@"; do
    cell="${pair%=*}" value="$((${pair#*=}))"
    printf "$(printf '\\x%02x\\x%02x' $((value & 255)) $((value >> 8)))" |
      dd of="$file" bs=1 seek=$((2 * cell)) conv=notrunc status=none
  done
}

zone=Asia/Kathmandu  # UTC+05:45, a local time unlike the VM's UTC clock
root="$scratch/root"
vm_make_root "$root" "$scratch/unpacked" "$keyinfo" "$here/vm_init.sh"
mkdir -p "$root/keys"
cp "/usr/share/zoneinfo/$zone" "$root/etc/localtime"
eeprom "$root/keys/demo.bin"
eeprom "$root/keys/end_date_not_a_date.bin" 32=229 33=2015
vm_pack_root "$root" "$scratch/initramfs.gz"

# A hung boot is ended at the deadline.
vm_command "$scratch/unpacked" "$scratch/initramfs.gz" "$scratch/console"
timeout 300 "${vm_qemu[@]}" >"$scratch/qemu.out" 2>&1 ||
  fail "the VM did not finish: $(cat "$scratch/qemu.out") $(tail -20 "$scratch/console")"

# The VM's results arrive on its console as a base64 tar, between two markers.
results="$scratch/results"
mkdir "$results"
tr -d '\r' <"$scratch/console" | sed -n '/^KEYINFO-RESULTS-BEGIN$/,/^KEYINFO-RESULTS-END$/{//!p}' | base64 -d |
  tar -x -C "$results" 2>/dev/null || fail "no results from the VM: $(tr -d '\r' <"$scratch/console" | tail -20)"
[ -s "$results/nvmem" ] || fail "the VM made no EEPROM: $(cat "$results/setup" 2>/dev/null)"
nvmem="$(cat "$results/nvmem")"

# Whether run NAME printed OUT on standard output, ERR on standard error and
# ended with STATUS; its log is checked after.
expect_run() {
  local name="$1" out="$2" err="$3" status="$4" dir="$results/$1"
  [ "$(cat "$dir/out")" = "$out" ] || fail "$name: standard output: $(cat "$dir/out")"
  [ "$(cat "$dir/err")" = "$err" ] || fail "$name: standard error: $(cat "$dir/err")"
  [ "$(cat "$dir/status")" = "$status" ] || fail "$name: exit status $(cat "$dir/status")"
}
# Whether run NAME logged one entry for OPERATION with STATUS and DETAIL.
expect_entry() {
  local name="$1" log="$results/$1/kvt_log"
  [ -f "$log" ] || fail "$name: no log"
  expected="$(printf '%s\n' "-----------------------------------------------------" "op #1:" "operation: $2" "time: T" \
    "status/error code: 000-005" "status/error info: $3" "$4")"
  [ "$(sed 's|^time: .*|time: T|' "$log")" = "$expected" ] || fail "$name: the log holds: $(cat "$log")"
}
product_version_line="$(tail -1 "$demo_report")"
only_product_version="$(printf '%s\n' "Dongle ID No.:   " "End Date:        " "Diagnostic Date: " \
  "Diagnostic Code: " "Dongle Version:  " "$product_version_line")"

expect_run demo "$(cat "$demo_report")" "" 0
[ ! -e "$results/demo/kvt_log" ] || fail "demo: the demo key left a log"

expect_run end_date "$(printf '%s\n' "Dongle ID No.:   " "End Date:        " "Diagnostic Date: " \
  "Diagnostic Code: " "Dongle Version:  1.4" "$product_version_line")" "Failed to query end date." 0
expect_entry end_date "DONGLE QUERY EXPIRATION DATE" INVALID_DATE_ON_DONGLE \
  "Retrieving expiration date from dongle failed."
stamp="$(sed -n 's|^time: \([0-9]*\)/\([0-9]*\)/\([0-9]*\) \(.*\)$|\3-\1-\2 \4|p' "$results/end_date/kvt_log")"
logged="$(TZ="$zone" date -d "$stamp" +%s)"  # the entry's time read as $zone's local time
before="$(cat "$results/end_date/before")" after="$(cat "$results/end_date/after")"
# time(2) in the VM reads the kernel's coarse clock, which may still show
# the second before the one date(1) read just earlier.
[ "$logged" -ge "$((before - 1))" ] && [ "$logged" -le "$after" ] ||
  fail "the entry's time $stamp is not $zone's local time between the VM's clock readings $before and $after"

[ "$(cat "$results/nvmem_mode")" = 600 ] || fail "the NVMEM file is not root-only: mode $(cat "$results/nvmem_mode")"
expect_run user "$only_product_version" "Failed to open dongle: $nvmem: permission denied." 1
expect_entry user "DONGLE OPEN" DONGLE_ACCESS_DENIED "Opening dongle failed."

expect_run deleted "$only_product_version" "Failed to open dongle: $nvmem: no such file." 1
expect_entry deleted "DONGLE OPEN" DONGLE_NOT_FOUND "Opening dongle failed."
