#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# The Debian package as dpkg-buildpackage builds it (source and binary,
# without the tests) from a clean copy of the checkout: blhc over the
# build's log for the hardening flags of every compile and link, lintian
# on the result, and what neither can see in a static binary: that it is
# static (static-pie where the C library allows), needs nothing from the
# system, has its relocations read-only and bound at once, carries the
# stack protector in keyinfo's own code, and that Built-Using names the
# source package of every library the link took. Debian's own tools check
# the rest in CI (scripts/package-qa.sh): autopkgtest runs the installed
# package, reprotest builds it twice, piuparts installs and purges it.
# Usage: deb_package_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() { echo "$*"; exit 1; }
for tool in dpkg-buildpackage dh lintian hardening-check blhc; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh --tests installs it)"
done

# The checkout's files as they are now, committed or not, without build trees.
clean_copy() {
  mkdir -p "$1"
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    (cd "$source_dir" && xargs -0 cp --parents -t "$1" 2>/dev/null || true)
  [ -f "$1/debian/rules" ] || fail "could not copy $source_dir"
}

first="$scratch/first/keyinfo"
clean_copy "$first"
# The log starts as a build daemon's does, with the options: blhc reads the
# parallel jobs from there, so that a compile line that comes many lines
# after its "Building CXX object" on a machine of many cores still counts.
options="nocheck parallel=$(nproc)"
echo "DEB_BUILD_OPTIONS=$options" >"$scratch/build.log"
(cd "$first" && DEB_BUILD_OPTIONS="$options" DEB_CXXFLAGS_APPEND=-Werror dpkg-buildpackage -us -uc >>"$scratch/build.log" 2>&1) ||
  fail "dpkg-buildpackage failed: $(tail -30 "$scratch/build.log")"
package="$(ls "$scratch"/first/keyinfo_*_"$(dpkg --print-architecture)".deb)"
changes="$(ls "$scratch"/first/keyinfo_*.changes)"

# Every compile and link of the build carries the hardening flags that
# dpkg-buildflags gives with hardening=+all, immediate binding among them
# (blhc --bindnow); PIE is the compiler's default, and blhc knows which
# architectures have it. blhc exits 0 when it has nothing to say.
blhc --bindnow "$scratch/build.log" >"$scratch/blhc" 2>&1 || fail "blhc: $(cat "$scratch/blhc")"

bash "$source_dir/scripts/lintian-clean.sh" "$changes" 2>&1 || fail "the package is not lintian clean"

[ "$(dpkg-deb -f "$package" Section)" = utils ] || fail "section is not utils"
[ -z "$(dpkg-deb -f "$package" Depends)" ] || fail "a static keyinfo depends on $(dpkg-deb -f "$package" Depends)"
installed="$scratch/root/usr"
dpkg-deb -x "$package" "$scratch/root"
# The journal's catalog, where systemd's trigger and journalctl look.
[ -f "$installed/lib/systemd/catalog/keyinfo.catalog" ] || fail "the package holds no journal catalog"
# The node exporter's textfile collector, its units where systemd looks
# for them (debhelper says where, for each release), its rules example;
# and nothing of it enabled or started at installation.
[ -x "$installed/share/keyinfo/textfile-collector.sh" ] && [ -f "$installed/share/keyinfo/textfile-collector.awk" ] ||
  fail "the package holds no textfile collector"
for unit in prometheus-node-exporter-keyinfo.service prometheus-node-exporter-keyinfo.timer; do
  [ -f "$scratch/root/lib/systemd/system/$unit" ] || [ -f "$scratch/root/usr/lib/systemd/system/$unit" ] ||
    fail "the package holds no $unit"
done
[ -f "$installed/share/doc/keyinfo/examples/prometheus/keyinfo.rules.yml" ] || fail "no alert rules example"
# debhelper's postinst enables a unit again only where it was enabled
# before (an upgrade keeps the administrator's choice), and starts none.
dpkg-deb -e "$package" "$scratch/control"
awk '/was-enabled/ { guarded = 1 } /^[[:space:]]*fi$/ { guarded = 0 }
     /deb-systemd-invoke/ || (/deb-systemd-helper.* enable / && !guarded) { bad = 1 }
     END { exit bad }' "$scratch/control/postinst" ||
  fail "installing the package enables or starts the collector: $(cat "$scratch/control/postinst")"

# The binary: static-pie (plain static where the C library allows no
# other), needing nothing from the system, its relocations read-only and
# (static-pie) bound at once. hardening-check reads a binary as a dynamic
# one: it takes a static-pie for a shared library, looks for the stack
# protector and fortified calls among dynamic symbols (there are none), and
# for control-flow and (Debian 13's) branch protection on the whole binary
# (Debian's libc.a lacks them): blhc has checked those flags on keyinfo's
# own compile commands above.
binary="$installed/bin/keyinfo"
unknown_to_hardening_check=(--nopie --nostackprotector --nofortify --nocfprotection)
options="$(hardening-check --help 2>&1 || true)"  # its help exits 1
! grep -q -- --nobranchprotection <<<"$options" || unknown_to_hardening_check+=(--nobranchprotection)
if file "$binary" | grep -q "static-pie linked"; then :
elif file "$binary" | grep -q "statically linked"; then unknown_to_hardening_check+=(--nobindnow)  # nothing to bind
else fail "not static: $(file "$binary")"
fi
hardening-check "${unknown_to_hardening_check[@]}" "$binary" >"$scratch/hardening" ||
  fail "hardening-check: $(cat "$scratch/hardening")"
! readelf -lW "$binary" | grep -q "INTERP" || fail "keyinfo names a program interpreter"
! readelf -dW "$binary" | grep -q "(NEEDED)" || fail "keyinfo needs a shared library"

# keyinfo's own code carries the stack protector: blhc sees the flag in
# the compile commands, not what the compiler made of it.
build="$first/debian/build"
symbols="$(nm -A "$build/libkeyinfo_core.a" 2>/dev/null)"
grep -q " U __stack_chk_fail" <<<"$symbols" || fail "keyinfo's code lacks the stack protector"

# Built-Using names the source package of every archive the link names
# (Boost), and of the compiler's C library and C++ runtime.
built_using="$(dpkg-deb -f "$package" Built-Using)"
compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
mapfile -t linked < <(tr ' ' '\n' <"$build/CMakeFiles/keyinfo.dir/link.txt" | grep '^/.*\.a$')
for library in libc.a libstdc++.a libgcc.a; do linked+=("$("$compiler" -print-file-name="$library")"); done
[ "${#linked[@]}" -ge 7 ] || fail "the link names too few libraries: ${linked[*]}"
for library in "${linked[@]}"; do
  owner="$(dpkg-query -S "$(realpath "$library")" | sed 's/: .*//')"
  source="$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "$owner")"
  grep -qF "$source" <<<"$built_using" || fail "Built-Using names no $source, for $library: $built_using"
done
