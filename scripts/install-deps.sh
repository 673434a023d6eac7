#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Installs with apt-get what building keyinfo needs (CMake, g++, Boost), and
# with --tests what the tests, the package checks, the VM tests and the
# analyzers need too (Prometheus's tools unpacked, not installed: below);
# then any packages named as arguments. Skips what is
# already there. The names are Debian's unversioned ones, the same on
# Debian 12 and 13. With --build-dep ARCH, also the package's build
# dependencies for ARCH (debian/control), by multiarch, as apt-get build-dep
# resolves them.
# Usage: bash scripts/install-deps.sh [--tests] [--build-dep ARCH] [PACKAGE...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ libboost-dev libboost-filesystem-dev libboost-thread-dev libboost-chrono-dev
          libboost-date-time-dev)
tests=0
if [ "${1:-}" = --tests ]; then
  shift
  tests=1
  packages+=(libgtest-dev libgmock-dev tzdata util-linux coreutils git
             dpkg-dev file gzip groff-base man-db binutils lintian
             qemu-system-x86 e2fsprogs dosfstools mtools xz-utils
             clang-format clang-tidy reuse build-essential debhelper devscripts blhc
             systemd busybox jq)
fi
build_dep_arch=""
if [ "${1:-}" = --build-dep ]; then
  build_dep_arch="$2"
  shift 2
fi
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_install() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 -y -qq --no-install-recommends "$@"
}
# A fresh machine often runs unattended upgrades at boot: wait up to five
# minutes for their locks instead of failing at once. apt-get install waits
# for the dpkg lock itself; apt-get update does not wait for the lists lock,
# so it is tried again while another apt holds that.
update_lists() {
  local deadline=$((SECONDS + 300)) output
  until output="$($sudo apt-get update -qq 2>&1)"; do
    if ! grep -q "Could not get lock" <<<"$output" || [ "$SECONDS" -ge "$deadline" ]; then
      echo "$output" >&2
      return 1
    fi
    sleep 5
  done
}

need_update="${#missing[@]}"
if [ -n "$build_dep_arch" ] && [ "$build_dep_arch" != "$(dpkg --print-architecture)" ] &&
   ! dpkg --print-foreign-architectures | grep -qx "$build_dep_arch"; then
  $sudo dpkg --add-architecture "$build_dep_arch"
  need_update=1  # for ARCH's lists
fi
[ "$need_update" -eq 0 ] || update_lists
[ ${#missing[@]} -eq 0 ] || apt_install install "${missing[@]}"
[ -z "$build_dep_arch" ] || apt_install build-dep -a "$build_dep_arch" ./

# Prometheus's promtool and node exporter, for the collector's test: Debian's
# own packages, unpacked into .tools/prometheus of the checkout rather than
# installed, so that no daemon starts on the machine that runs the tests.
unpack_prometheus() {
  local dir=.tools/prometheus
  [ -x "$dir/usr/bin/promtool" ] && [ -x "$dir/usr/bin/prometheus-node-exporter" ] && return
  rm -rf "$dir" && mkdir -p "$dir/debs"
  (cd "$dir/debs" && apt-get download -qq prometheus prometheus-node-exporter 2>/dev/null) ||
    { update_lists && (cd "$dir/debs" && apt-get download -qq prometheus prometheus-node-exporter); }
  for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir"; done
  rm -rf "$dir/debs"
}
[ "$tests" -eq 0 ] || unpack_prometheus
