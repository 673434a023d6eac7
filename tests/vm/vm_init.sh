#!/bin/busybox sh
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# The init of eeprom_vm_test.sh's VM: makes a 24c02 EEPROM at 0x50 on the
# i2c-stub bus, runs keyinfo on its NVMEM file in each case, and prints what
# each run gave on the console as a base64 tar between two markers. Powers
# the VM off at the end, whatever happened.
/bin/busybox mkdir -p /proc /sys /dev /tmp /results
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

# Runs keyinfo on the EEPROM in a fresh folder /results/NAME as USER (root
# or nobody), keeping its output, error, exit status and log there.
run_keyinfo() {
  name="$1" user="$2"
  mkdir "/results/$name"
  chown "$user" "/results/$name"
  su -s /bin/sh "$user" -c "cd /results/$name && KEYINFO_KEY=$nvmem /keyinfo >out 2>err; echo \$? >status"
}

setup() {
  for module in $(cat /lib/modules/order); do
    case "$module" in
      i2c_stub) insmod /lib/modules/i2c_stub.ko chip_addr=0x50 || return 1 ;;
      *) insmod "/lib/modules/$module.ko" || return 1 ;;
    esac
  done
  bus="$(dirname "$(grep -l "SMBus stub driver" /sys/bus/i2c/devices/i2c-*/name)")"
  echo 24c02 0x50 >"$bus/new_device" || return 1
  nvmem="$(ls /sys/bus/nvmem/devices/"${bus##*/i2c-}"-0050*/nvmem)" || return 1
  echo "$nvmem" >/results/nvmem
  stat -c %a "$nvmem" >/results/nvmem_mode
}

if setup >/results/setup 2>&1; then
  cat /keys/demo.bin >"$nvmem"
  run_keyinfo demo root
  cat /keys/end_date_not_a_date.bin >"$nvmem"
  date +%s >/results/before
  run_keyinfo end_date root
  date +%s >/results/after
  mv /results/before /results/after /results/end_date/
  run_keyinfo user nobody
  echo 0x50 >"$bus/delete_device"
  run_keyinfo deleted root
fi

echo KEYINFO-RESULTS-BEGIN
tar -c -C /results . | base64
echo KEYINFO-RESULTS-END
sync
poweroff -f
