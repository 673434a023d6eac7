#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Cross-builds the release keyinfo for ARCH with Debian's cross compiler,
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
# C library and C++ runtime, by Debian's unversioned names; GTest's CMake
# files name gmock too. Each depends on the release's versioned packages
# (libboost-filesystem1.74-dev on Debian 12, 1.83 on 13), which are fetched
# with it.
target_packages=(libboost-dev libboost-filesystem-dev libboost-thread-dev libboost-chrono-dev libboost-date-time-dev
                 libboost-atomic-dev libboost-system-dev libgtest-dev libgmock-dev)

# Lets the kernel start ARCH's programs under qemu-user, as the tests start
# keyinfo; the interpreter is opened once (flag F), so it works for any user
# and inside a chroot. Debian 12 describes the entry for update-binfmts in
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
  fi
  grep -qx enabled "$entry" 2>/dev/null || { echo "cannot run $arch programs: binfmt_misc has no qemu-$qemu" >&2; exit 1; }
}

# The names among the Depends of the downloaded packages that are Boost's
# or GoogleTest's and not downloaded yet.
missing_depends() {
  local deb name
  for deb in "$build"/debs/*.deb; do
    dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -e 's/|.*//' -e 's/[ (].*//' -e 's/^ *//' -e 's/:any$//'
  done | sort -u | while read -r name; do
    case "$name" in
      libboost* | libgtest* | libgmock* | googletest) ls "$build/debs/${name}_"*.deb >/dev/null 2>&1 || echo "$name" ;;
    esac
  done
}

# Downloads the target's packages and what they depend on among them, and
# unpacks them into the sysroot; the .debs stay in build-ARCH/debs, where
# the package's Built-Using looks up what a library came from.
prepare_sysroot() {
  [ -f "$sysroot/.complete" ] && return 0
  rm -rf "$build/debs" "$sysroot"
  local wanted=("${target_packages[@]}") deb
  while [ ${#wanted[@]} -gt 0 ]; do
    bash scripts/download-debs.sh "$arch" "$build/debs" "${wanted[@]}"
    mapfile -t wanted < <(missing_depends)
  done
  mkdir -p "$sysroot"
  for deb in "$build"/debs/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
  touch "$sysroot/.complete"
}

bash scripts/install-deps.sh --tests "g++-$triplet" qemu-user-static binfmt-support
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
