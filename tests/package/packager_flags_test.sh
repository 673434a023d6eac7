#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# A packager's flags build keyinfo cleanly with warnings as errors, and win
# over keyinfo's own: dpkg-buildflags' CPPFLAGS, CXXFLAGS and LDFLAGS in the
# environment, as a Debian package build passes them, with _FORTIFY_SOURCE
# raised to 3 and the stack protector to -fstack-protector-all.
# Usage: packager_flags_test.sh SOURCE_DIR
set -euo pipefail
source="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*"; exit 1; }

CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS | sed 's/-D_FORTIFY_SOURCE=2/-D_FORTIFY_SOURCE=3/')"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) -fstack-protector-all"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CPPFLAGS CXXFLAGS LDFLAGS
grep -q _FORTIFY_SOURCE=3 <<<"$CPPFLAGS" || fail "dpkg-buildflags gave no _FORTIFY_SOURCE: $CPPFLAGS"

build="$scratch/build"
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKEYINFO_WERROR=ON -DBUILD_TESTING=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$scratch/log" 2>&1 ||
  fail "configuring failed: $(cat "$scratch/log")"
cmake --build "$build" -j2 --target keyinfo >"$scratch/log" 2>&1 || fail "the build failed: $(tail -30 "$scratch/log")"

# The compile command of one source: the packager's _FORTIFY_SOURCE alone,
# and the packager's stack protector after keyinfo's.
command="$(grep -m1 '"command": .*operation_log\.cpp' "$build/compile_commands.json")"
fortify="$(grep -o -- '-D_FORTIFY_SOURCE=[0-9]' <<<"$command" | sort -u | paste -sd' ')"
[ "$fortify" = "-D_FORTIFY_SOURCE=3" ] || fail "_FORTIFY_SOURCE as compiled: $fortify"
last_protector="$(grep -o -- '-fstack-protector[a-z-]*' <<<"$command" | tail -1)"
[ "$last_protector" = -fstack-protector-all ] || fail "the stack protector that wins: $last_protector"
