#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Prints the Built-Using field's value for the given library files, as Debian
# writes it for a static binary: each Debian source package whose code they
# hold, with its version, "glibc (= 2.36-9), gcc-12 (= 12.2.0-14)". dpkg tells
# which package a file came from; a file under SYSROOT (where a cross build
# unpacks the target's libraries) is looked up in SYSROOT's own dpkg records.
# Fails when a file belongs to no package.
# Usage: built-using.sh SYSROOT|- FILE...
set -euo pipefail
sysroot="$1"
shift
[ "$sysroot" = - ] || sysroot="$(realpath "$sysroot")"

source_of() {
  local file admin=() package
  file="$(realpath "$1")"
  if [ "$sysroot" != - ] && [[ "$file" == "$sysroot"/* ]]; then
    admin=(--admindir="$sysroot/var/lib/dpkg")
    file="${file#"$sysroot"}"
  fi
  package="$(dpkg-query "${admin[@]}" -S "$file" 2>/dev/null | head -1 | sed 's/: .*//')" || true
  [ -n "$package" ] || { echo "built-using.sh: no package holds $1" >&2; exit 1; }
  dpkg-query "${admin[@]}" -W -f='${source:Package} (= ${source:Version})\n' "$package"
}

for file in "$@"; do source_of "$file"; done | sort -u | paste -sd, | sed 's/,/, /g'
