#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what keyinfo needs to build and test on Debian 12, and any packages
# named as arguments, skipping what is already there.
set -euo pipefail

packages=(cmake make g++ libboost-dev libboost-filesystem-dev libboost-thread-dev
          libboost-chrono-dev libboost-date-time-dev libgtest-dev libgmock-dev
          dpkg-dev file gzip groff-base man-db binutils lintian coreutils tzdata qemu-system-x86
          e2fsprogs dosfstools mtools xz-utils util-linux
          clang-format clang-tidy "$@")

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
