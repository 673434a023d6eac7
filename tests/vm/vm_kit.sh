# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Shared by the VM tests, sourced: Debian's amd64 kernel and a static
# busybox, downloaded once into a work folder and never installed; the
# kernel's modules a test names, with all they depend on; an initramfs; and
# the qemu-system-x86_64 command that boots them.

vm_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Ends the test as failed, saying why on standard error, so that the reason
# is shown also from inside a command substitution.
fail() { echo "$*" >&2; exit 1; }

# Exits 77 (skipped) where KEYINFO cannot run in the VM: a shared build,
# which needs the system's libraries, or a keyinfo for another machine.
vm_require_keyinfo() {
  local keyinfo="$1" mode="$2"
  [ "$mode" != shared ] || { echo "skipped: a shared build needs the system's libraries"; exit 77; }
  file -b "$keyinfo" | grep -q "x86-64" ||
    { echo "skipped: the VM boots Debian's amd64 kernel, and this keyinfo is for another machine"; exit 77; }
  command -v qemu-system-x86_64 >/dev/null ||
    { echo "qemu-system-x86_64 is not installed (scripts/install-deps.sh --tests installs it)"; exit 1; }
}

# Downloads Debian's kernel (the package linux-image-amd64 names) and
# busybox into DEBS once, with this machine's apt; a test that finds another
# downloading waits for it.
vm_fetch() {
  local debs="$1" kernel_package lock
  mkdir -p "$debs"
  exec {lock}>"$debs/.lock"
  flock -w 600 "$lock" || { echo "another test held $debs for ten minutes"; exit 1; }
  if ! ls "$debs"/linux-image-[0-9]*.deb "$debs"/busybox-static_*.deb >/dev/null 2>&1; then
    vm_download "$debs" linux-image-amd64 busybox-static
    kernel_package="$(dpkg-deb -f "$debs"/linux-image-amd64_*.deb Depends | sed 's/[ ,].*//')"
    vm_download "$debs" "$kernel_package"
  fi
  exec {lock}>&-
}

# apt-get download into DEBS, installing nothing; where apt's lists are
# missing or stale (a fresh machine), once more after apt-get update. apt
# runs as root, the folder being root's (-o APT::Sandbox::User=root).
vm_download() {
  local debs="$1"
  shift
  local apt=(apt-get -q -o APT::Sandbox::User=root)
  (cd "$debs" && "${apt[@]}" download "$@" >/dev/null 2>&1) && return
  "${apt[@]}" update >/dev/null || fail "apt-get update failed"
  (cd "$debs" && "${apt[@]}" download "$@" >/dev/null) || fail "apt-get could not download $*"
}

# The glob that matches module NAME's file in the kernel package (under
# lib/modules/ or usr/lib/modules/, .ko or .ko.xz, - or _ in its name).
vm_module_glob() { echo "*/$(sed 's/[_-]/[_-]/g' <<<"$1").ko*"; }

# Unpacks into DIR what the VM boots: DIR/vmlinuz, DIR/busybox, and the
# modules NAME..., with every module they depend on, as DIR/modules/NAME.ko
# (uncompressed, for busybox's insmod); DIR/modules/order lists them so that
# each comes after what it depends on. A module that this kernel has built
# in (modules.builtin) needs nothing.
vm_unpack() {
  local debs="$1" dir="$2" kernel name file
  shift 2
  kernel="$(ls "$debs"/linux-image-[0-9]*.deb)"
  mkdir -p "$dir/extract" "$dir/modules"
  dpkg-deb --fsys-tarfile "$kernel" | tar -x -C "$dir/extract" --wildcards './boot/vmlinuz-*' '*/modules.builtin'
  cp "$dir"/extract/boot/vmlinuz-* "$dir/vmlinuz"
  dpkg-deb --fsys-tarfile "$(ls "$debs"/busybox-static_*.deb)" | tar -x -C "$dir/extract" --wildcards '*bin/busybox'
  cp "$(find "$dir/extract" -path '*bin/busybox' -print -quit)" "$dir/busybox"
  dpkg-deb -c "$kernel" | awk '{ print $6 }' >"$dir/listing"
  local wanted=("$@") patterns next
  : >"$dir/modules/order"
  while [ ${#wanted[@]} -gt 0 ]; do
    patterns=()
    for name in "${wanted[@]}"; do
      if ! grep -q "/$(sed 's/[_-]/[_-]/g' <<<"$name")\.ko" "$dir/listing"; then
        grep -q "/$(sed 's/[_-]/[_-]/g' <<<"$name")\.ko" "$dir"/extract/*/modules/*/modules.builtin \
          "$dir"/extract/usr/lib/modules/*/modules.builtin 2>/dev/null ||
          { echo "the kernel has no module $name" >&2; return 1; }
        : >"$dir/modules/$name.builtin"
        continue
      fi
      patterns+=("$(vm_module_glob "$name")")
    done
    [ ${#patterns[@]} -eq 0 ] || dpkg-deb --fsys-tarfile "$kernel" | tar -x -C "$dir/extract" --wildcards "${patterns[@]}"
    next=()
    for name in "${wanted[@]}"; do
      [ ! -e "$dir/modules/$name.builtin" ] || continue
      file="$(find "$dir/extract" -path "$(vm_module_glob "$name")" -print -quit)"
      case "$file" in
        *.xz) xz -dc "$file" >"$dir/modules/$name.ko" ;;
        *) cp "$file" "$dir/modules/$name.ko" ;;
      esac
      # What the module depends on, from its .modinfo strings.
      tr '\0' '\n' <"$dir/modules/$name.ko" | sed -n 's/^depends=//p' | head -1 | tr ',' '\n' |
        sed '/^$/d' >"$dir/modules/$name.depends"
      while read -r depend; do
        [ -e "$dir/modules/$depend.ko" ] || [[ " ${wanted[*]} ${next[*]} " == *" $depend "* ]] || next+=("$depend")
      done <"$dir/modules/$name.depends"
    done
    wanted=("${next[@]}")
  done
  for name in "$@"; do vm_order_module "$dir/modules" "$name"; done
}

# Appends NAME to FOLDER/order after what it depends on, once; a built-in
# module needs no loading.
vm_order_module() {
  local folder="$1" name="$2" depend
  [ ! -e "$folder/$name.builtin" ] || return 0
  grep -qx "$name" "$folder/order" && return
  while read -r depend; do vm_order_module "$folder" "$depend"; done <"$folder/$name.depends"
  echo "$name" >>"$folder/order"
}

# Makes ROOT the VM's root: busybox, keyinfo, the unpacked modules in
# /lib/modules (their order file too), INIT as /init, and a two-line passwd.
vm_make_root() {
  local root="$1" unpacked="$2" keyinfo="$3" init="$4"
  mkdir -p "$root/bin" "$root/lib/modules" "$root/etc"
  cp "$unpacked/busybox" "$root/bin/"
  cp "$keyinfo" "$root/keyinfo"
  cp "$unpacked"/modules/*.ko "$unpacked/modules/order" "$root/lib/modules/"
  printf '%s\n' root:x:0:0:root:/:/bin/sh nobody:x:65534:65534:nobody:/:/bin/sh >"$root/etc/passwd"
  printf '%s\n' root:x:0: nogroup:x:65534: >"$root/etc/group"
  cp "$init" "$root/init"
  chmod 755 "$root/init" "$root/keyinfo" "$root/bin/busybox"
}

# Packs ROOT into the initramfs FILE.
vm_pack_root() {
  (cd "$1" && find . | "$1/bin/busybox" cpio -o -H newc -R 0:0 2>/dev/null | gzip -1) >"$2"
}

# Sets vm_accel to kvm when a guest really runs under KVM here, else to tcg
# (emulation). A /dev/kvm that opens is no proof: on some machines it boots
# nothing and prints nothing. The probe boots UNPACKED's kernel with an init
# that only says so on the console, and takes KVM only when that line comes
# within 20 s (KVM boots it in about a second, emulation in about six). The
# verdict is kept in WORK for the rest of this boot of the machine.
vm_probe_accel() {
  local unpacked="$1" work="$2" verdict probe
  verdict="$work/accel.$(cat /proc/sys/kernel/random/boot_id 2>/dev/null || echo unknown)"
  if [ -s "$verdict" ]; then
    vm_accel="$(cat "$verdict")"
    return 0
  fi
  vm_accel=tcg
  if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
    probe="$(mktemp -d)"
    mkdir -p "$probe/root/bin"
    cp "$unpacked/busybox" "$probe/root/bin/"
    printf '%s\n' '#!/bin/busybox sh' '/bin/busybox echo keyinfo-vm-probe-booted' '/bin/busybox poweroff -f' \
      >"$probe/root/init"
    chmod 755 "$probe/root/init" "$probe/root/bin/busybox"
    vm_pack_root "$probe/root" "$probe/initramfs.gz"
    vm_accel=kvm
    vm_command "$unpacked" "$probe/initramfs.gz" "$probe/console"
    timeout -k 5 20 "${vm_qemu[@]}" >/dev/null 2>&1 || true
    tr -d '\r' <"$probe/console" 2>/dev/null | grep -qx keyinfo-vm-probe-booted || vm_accel=tcg
    rm -rf "$probe"
  fi
  mkdir -p "$work"
  echo "$vm_accel" >"$verdict.new" && mv "$verdict.new" "$verdict"
}

# Sets vm_qemu to the command that boots UNPACKED's kernel with INITRAMFS,
# its console written to CONSOLE, and EXTRA on the kernel's command line,
# with the accelerator vm_probe_accel chose; the VM powers off when its init
# is done.
vm_command() {
  local unpacked="$1" initramfs="$2" console="$3" extra="${4:-}"
  vm_qemu=(qemu-system-x86_64 -accel "$vm_accel" -m 256 -smp 1 -display none -monitor none
    -serial "file:$console" -no-reboot -kernel "$unpacked/vmlinuz" -initrd "$initramfs"
    -append "console=ttyS0 loglevel=1 panic=-1 rdinit=/init $extra")
}
