#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Cross-builds the release keyinfo for ARCH with Debian 12's cross compiler,
# runs the whole test suite under qemu-user, and for arm64 and armhf builds
# the Debian package:
#   build-ARCH/keyinfo                   the static binary, to copy onto a board
#   build-ARCH/keyinfo_VERSION_ARCH.deb  its package (arm64, armhf)
# Boost and GoogleTest for ARCH come from Debian's own packages for ARCH,
# downloaded (scripts/download-debs.sh) and unpacked into build-ARCH/sysroot:
# nothing for ARCH is installed on this machine, and its apt and dpkg keep
# their own state. Programs for ARCH run under qemu-user, through binfmt_misc,
# which this script turns on where it is off.
# Usage: bash scripts/cross-build.sh arm64|armhf|s390x
set -euo pipefail
cd "$(dirname "$0")/.."

arch="${1:-}"
case "$arch" in
  arm64) triplet=aarch64-linux-gnu qemu=aarch64 package=yes ;;
  armhf) triplet=arm-linux-gnueabihf qemu=arm package=yes ;;
  s390x) triplet=s390x-linux-gnu qemu=s390x package=no ;;
  *) echo "usage: bash scripts/cross-build.sh arm64|armhf|s390x" >&2; exit 2 ;;
esac
build="build-$arch"
sysroot="$build/sysroot"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# What the build and the tests link for ARCH, beside the cross compiler's own
# C library and C++ runtime. GTest's CMake files name gmock too.
target_packages=(libboost1.74-dev libboost-filesystem1.74-dev libboost-thread1.74-dev libboost-chrono1.74-dev
                 libboost-date-time1.74-dev libboost-atomic1.74-dev libboost-system1.74-dev libgtest-dev libgmock-dev)

# Lets the kernel start ARCH's programs under qemu-user, as the tests start
# keyinfo; the interpreter is opened once (flag F), so it works for any user
# and inside a chroot.
enable_binfmt() {
  local entry=/proc/sys/fs/binfmt_misc/qemu-$qemu
  [ -e "$entry" ] && grep -qx enabled "$entry" && return 0
  mountpoint -q /proc/sys/fs/binfmt_misc || $sudo mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  $sudo update-binfmts --enable "qemu-$qemu" >/dev/null 2>&1 || $sudo update-binfmts --import "qemu-$qemu"
  grep -qx enabled "$entry" || { echo "cannot run $arch programs: binfmt_misc has no qemu-$qemu" >&2; exit 1; }
}

# Unpacks each package into the sysroot and records it as dpkg would (its
# control fields and its file list), so that dpkg --admindir can tell which
# source package a library came from: the .deb's Built-Using needs that.
unpack_into_sysroot() {
  local admin="$sysroot/var/lib/dpkg" deb name
  rm -rf "$sysroot" && mkdir -p "$admin/info"
  : >"$admin/status"
  echo 1 >"$admin/info/format"  # lists named as multiarch dpkg names them
  for deb in "$@"; do
    dpkg-deb -x "$deb" "$sysroot"
    name="$(dpkg-deb -f "$deb" Package)"
    # dpkg names the list of a Multi-Arch: same package with its architecture.
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" != same ] || name="$name:$arch"
    { dpkg-deb -f "$deb"; echo "Status: install ok installed"; echo; } >>"$admin/status"
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' -e 's|^$|/.|' \
      >"$admin/info/$name.list"
  done
}

prepare_sysroot() {
  [ -f "$sysroot/.complete" ] && return 0
  rm -rf "$build/debs"
  bash scripts/download-debs.sh "$arch" "$build/debs" "${target_packages[@]}"
  unpack_into_sysroot "$build/debs"/*.deb
  touch "$sysroot/.complete"
}

bash scripts/install-deps.sh "g++-$triplet" qemu-user-static binfmt-support
enable_binfmt
prepare_sysroot
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DKEYINFO_WERROR=ON >/dev/null
cmake --build "$build" -j2
ctest --test-dir "$build" --output-on-failure -j2
if [ "$package" = yes ]; then
  (cd "$build" && cpack -G DEB)
fi
file "$build/keyinfo"
