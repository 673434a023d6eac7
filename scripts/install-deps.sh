#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Installs with apt-get what building keyinfo needs (CMake, g++, Boost), and
# with --tests what the tests, the package checks, the VM tests and the
# analyzers need too; then any packages named as arguments. Skips what is
# already there. The names are Debian's unversioned ones, the same on
# Debian 12 and 13.
# Usage: bash scripts/install-deps.sh [--tests] [PACKAGE...]
set -euo pipefail

packages=(cmake make g++ libboost-dev libboost-filesystem-dev libboost-thread-dev libboost-chrono-dev
          libboost-date-time-dev)
if [ "${1:-}" = --tests ]; then
  shift
  packages+=(libgtest-dev libgmock-dev tzdata util-linux coreutils git
             dpkg-dev file gzip groff-base man-db binutils lintian
             qemu-system-x86 e2fsprogs dosfstools mtools xz-utils
             clang-format clang-tidy reuse)
fi
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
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
update_lists
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends \
  "${missing[@]}"
