#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Cross-builds keyinfo's Debian package for ARCH as Debian's cross builders
# do: ARCH's build dependencies from apt by multiarch, dpkg-buildpackage -a
# ARCH, the whole suite run under qemu-user through binfmt_misc (i386
# programs natively, where the kernel runs them), and lintian on the result.
# The package lands beside the checkout, ../keyinfo_*_ARCH.deb. Exits 77
# where apt cannot install ARCH's build dependencies.
# Usage: bash scripts/cross-build.sh arm64|armhf|i386|ppc64el|riscv64|s390x
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  arm64) qemu=aarch64 ;;
  armhf) qemu=arm ;;
  i386) qemu=i386 ;;
  ppc64el) qemu=ppc64le ;;
  riscv64) qemu=riscv64 ;;
  s390x) qemu=s390x ;;
  *) echo "usage: bash scripts/cross-build.sh arm64|armhf|i386|ppc64el|riscv64|s390x" >&2; exit 2 ;;
esac
arch="$1"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Lets the kernel start ARCH's programs under qemu-user, as the tests start
# keyinfo; the interpreter is opened once (flag F), so that it works for any
# user and in a chroot. Debian 12 describes the entry for update-binfmts in
# /usr/share/binfmts, Debian 13 for systemd in /usr/lib/binfmt.d, whose line
# is what the kernel's register file takes.
enable_binfmt() {
  local entry=/proc/sys/fs/binfmt_misc/qemu-$qemu
  mountpoint -q /proc/sys/fs/binfmt_misc || $sudo mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  if [ -e "$entry" ]; then
    grep -qx enabled "$entry" || echo 1 | $sudo tee "$entry" >/dev/null
  elif [ -f "/usr/share/binfmts/qemu-$qemu" ]; then
    $sudo update-binfmts --import "qemu-$qemu"
  elif [ -f "/usr/lib/binfmt.d/qemu-$qemu.conf" ]; then
    grep -v '^#' "/usr/lib/binfmt.d/qemu-$qemu.conf" | $sudo tee /proc/sys/fs/binfmt_misc/register >/dev/null
  elif [ "$qemu" = i386 ]; then  # no entry is shipped for the machine's own family: qemu's own line for it
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:' \
      '\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' |
      $sudo tee /proc/sys/fs/binfmt_misc/register >/dev/null
  fi
  grep -qx enabled "$entry" 2>/dev/null || { echo "cannot run $arch programs: binfmt_misc has no qemu-$qemu" >&2; exit 1; }
}

# ARCH's libraries must be the very versions of this machine's (Multi-Arch:
# same): where an archive serves updates for one and not the other, apt
# finds no solution, or a file it names is missing. That is this machine's
# archive, not the build: exit 77, for the caller to tell apart.
bash scripts/install-deps.sh --tests --build-dep "$arch" "crossbuild-essential-$arch" qemu-user-static binfmt-support ||
  { echo "apt could not install the build dependencies for $arch: the archives here do not serve $arch" \
         "at this machine's versions (apt-cache policy libc6 libc6:$arch)" >&2; exit 77; }
# An amd64 kernel runs i386 programs itself where its IA32 emulation is on;
# some have it off (ia32_emulation=0), and then qemu-i386 runs them.
runs_natively() {
  local probe status=0
  probe="$(mktemp)"
  printf 'int main(void) { return 0; }\n' | "$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_TYPE)-gcc" -static -x c -o "$probe" -
  "$probe" 2>/dev/null || status=$?
  rm -f "$probe"
  return "$status"
}
[ "$arch" = i386 ] && runs_natively || enable_binfmt
DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} crossbuildcanrunhostbinaries parallel=$(nproc)" \
  dpkg-buildpackage -a "$arch" -b -us -uc
bash scripts/lintian-clean.sh ../keyinfo_*_"$arch".changes
