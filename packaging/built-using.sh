#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Prints the Built-Using field's value for the given library files, as Debian
# writes it for a static binary: each Debian source package whose code they
# hold, with its version, "glibc (= 2.36-9), gcc-12 (= 12.2.0-14)". dpkg
# tells which installed package a file came from; a file under SYSROOT (where
# a cross build unpacks the target's libraries) came from one of the .debs in
# SYSROOT's sibling folder debs/, and that .deb tells. Fails when no package
# holds a file.
# Usage: built-using.sh SYSROOT|- FILE...
set -euo pipefail
sysroot="$1"
shift
[ "$sysroot" = - ] || sysroot="$(realpath "$sysroot")"
format='${source:Package} (= ${source:Version})\n'

# The .deb under SYSROOT/../debs whose files hold MEMBER ("./usr/lib/...").
deb_holding() {
  local deb
  for deb in "$sysroot"/../debs/*.deb; do
    dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -qxF "$1" && { echo "$deb"; return; }
  done
}

source_of() {
  local file package deb
  file="$(realpath "$1")"
  if [ "$sysroot" != - ] && [[ "$file" == "$sysroot"/* ]]; then
    deb="$(deb_holding ".${file#"$sysroot"}")"
    [ -n "$deb" ] || { echo "built-using.sh: no package holds $1" >&2; exit 1; }
    dpkg-deb --show --showformat="$format" "$deb"
    return
  fi
  package="$(dpkg-query -S "$file" 2>/dev/null | head -1 | sed 's/: .*//')" || true
  [ -n "$package" ] || { echo "built-using.sh: no package holds $1" >&2; exit 1; }
  dpkg-query -W -f="$format" "$package"
}

for file in "$@"; do source_of "$file"; done | sort -u | paste -sd, | sed 's/,/, /g'
