#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Downloads Debian packages built for ARCH into DIR, installing nothing: apt
# runs with lists, a cache and an empty status of its own under DIR/apt, from
# the sources this machine is configured with, so that this machine's apt and
# dpkg keep their state whatever ARCH is.
# Usage: download-debs.sh ARCH DIR PACKAGE...
set -euo pipefail
arch="$1"
dir="$(mkdir -p "$2" && cd "$2" && pwd)"
shift 2

state="$dir/apt"
mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
touch "$state/status"
apt_for_arch() {
  apt-get -q -o APT::Architecture="$arch" -o APT::Architectures="$arch" -o APT::Sandbox::User=root \
    -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o Dir::State::status="$state/status" "$@"
}
apt_for_arch update >/dev/null
(cd "$dir" && apt_for_arch download "$@" >/dev/null)
