#!/usr/bin/env bash
# Installs what keyinfo needs to build and test on Debian 12, and any packages
# named as arguments, skipping what is already there.
set -euo pipefail

packages=(cmake make g++ libboost-dev libboost-filesystem-dev libboost-thread-dev
          libboost-chrono-dev libboost-date-time-dev libgtest-dev libgmock-dev
          dpkg-dev file gzip groff-base man-db "$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
