#!/bin/busybox sh
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# The init of power_cut_test.sh's VM: mounts the virtio disk (its file
# system, ext4 or vfat, named on the kernel's command line as keyinfo_fs=)
# and runs keyinfo without a key there in a loop, each run logging one
# entry, until the host cuts the power. After each run ends it says so on
# the console: "keyinfo-run N done".
/bin/busybox mkdir -p /proc /sys /dev /mnt
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in $(cat /lib/modules/order); do insmod "/lib/modules/$module.ko"; done
fs="$(sed -n 's/.*keyinfo_fs=\([a-z0-9]*\).*/\1/p' /proc/cmdline)"
# The disk may show up a moment after its driver is loaded.
tries=0
until [ -b /dev/vda ] || [ "$tries" -ge 50 ]; do sleep 0.1; tries=$((tries + 1)); done
if ! mount -t "$fs" /dev/vda /mnt; then
  echo "keyinfo-mount-failed"
  poweroff -f
fi
cd /mnt
echo "keyinfo-loop-started"
run=0
while true; do
  run=$((run + 1))
  /keyinfo >/dev/null 2>&1
  echo "keyinfo-run $run done"
done
