#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# The Debian package as a user gets it: built by dpkg-buildpackage (source
# and binary, without the tests) from a clean copy of the checkout, checked
# by lintian, installed by dpkg into a scratch root, and run there on the
# installed demo key; its man page read. The static binary is checked for
# the hardening Debian's flags give, and Built-Using for the source package
# of every library the link named. A second build, from another path and
# later, must give the same .deb, bit for bit.
# Usage: deb_package_test.sh SOURCE_DIR DEMO_REPORT
set -euo pipefail
source_dir="$1"
demo_report="$2"  # the demo key's six lines
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() { echo "$*"; exit 1; }
for tool in dpkg-buildpackage dh lintian hardening-check; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh --tests installs it)"
done

# The checkout's files as they are now, committed or not, without build trees.
clean_copy() {
  mkdir -p "$1"
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    (cd "$source_dir" && xargs -0 cp --parents -t "$1" 2>/dev/null || true)
  [ -f "$1/debian/rules" ] || fail "could not copy $source_dir"
}

# Builds in folder $1 with the dpkg-buildpackage options that follow.
build_package() {
  local folder="$1"
  shift
  (cd "$folder" && DEB_BUILD_OPTIONS=nocheck DEB_CXXFLAGS_APPEND=-Werror dpkg-buildpackage -us -uc "$@" >"$scratch/build.log" 2>&1) ||
    fail "dpkg-buildpackage failed: $(tail -30 "$scratch/build.log")"
}

first="$scratch/first/keyinfo"
clean_copy "$first"
build_package "$first"
package="$(ls "$scratch"/first/keyinfo_*_"$(dpkg --print-architecture)".deb)"
changes="$(ls "$scratch"/first/keyinfo_*.changes)"

# The same package from another path, built later, with another umask.
# (Not from a path with a space: dpkg-buildflags cannot map such a
# path out of the debug information, which the build ID covers.)
second="$scratch/second/keyinfo-again"
clean_copy "$second"
(umask 002 && build_package "$second" -b)
again="$scratch/second/$(basename "$package")"
cmp -s "$package" "$again" ||
  fail "two builds gave different packages: $(diff <(dpkg-deb -I "$package" md5sums) <(dpkg-deb -I "$again" md5sums))"

# lintian exits 2 when it reports an error tag, 1 when it could not check.
tags="$(lintian -EvI -L +pedantic "$changes" 2>"$scratch/lintian.err")" || [ $? -eq 2 ] ||
  fail "lintian could not check the package: $(cat "$scratch/lintian.err")"
# Overrides that only some builds use: Debian 12's lintian finds the policy
# version current (debian/source/lintian-overrides), and machine code spells
# a word or not by architecture and compiler (debian/lintian-overrides.static).
unused="out-of-date-standards-version|spelling-error-in-binary"
tags="$(grep -vE "^I: keyinfo( source)?: unused-override ($unused) |^N: [0-9]+ hints? overridden; [0-9]+ unused overrides?" \
        <<<"$tags" || true)"
[ -z "$tags" ] || fail "lintian: $tags"

[ "$(dpkg-deb -f "$package" Section)" = utils ] || fail "section is not utils"
[ -z "$(dpkg-deb -f "$package" Depends)" ] || fail "a static keyinfo depends on $(dpkg-deb -f "$package" Depends)"
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-not-root --force-script-chrootless -i "$package" >"$scratch/dpkg.log" 2>&1 ||
  fail "dpkg could not install the package: $(cat "$scratch/dpkg.log")"
installed="$root/usr"
for file in bin/keyinfo share/man/man1/keyinfo.1.gz share/doc/keyinfo/copyright share/doc/keyinfo/changelog.gz \
            share/doc/keyinfo/examples/demo.key share/doc/keyinfo/examples/end_date_not_a_date.key \
            share/doc/keyinfo/examples/version_fails_twice.key; do
  [ -f "$installed/$file" ] || fail "the package lacks /usr/$file"
done
version="$(dpkg-deb -f "$package" Version)"
bash "$here/man_page_test.sh" "$installed/share/man/man1/keyinfo.1.gz" "$version"

# The binary: static-pie (plain static where the C library allows no
# other), needing nothing from the system, its relocations read-only and
# (static-pie) bound at once. hardening-check reads a binary as a dynamic
# one: it takes a static-pie for a shared library, looks for the stack
# protector and fortified calls among dynamic symbols (there are none), and
# for control-flow and (Debian 13's) branch protection on the whole binary
# (Debian's libc.a lacks them), so those are checked on keyinfo's own code
# below.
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

# keyinfo's own code, compiled with every hardening flag dpkg-buildflags
# gives a package with hardening=+all, and carrying the stack protector.
build="$first/debian/build"
compiles="$(grep '"command": .*/src/' "$build/compile_commands.json")"
for flag in $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) \
            $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS); do
  case "$flag" in -fstack-* | -fcf-* | -mbranch-* | -D_FORTIFY_SOURCE=*) ;; *) continue ;; esac
  [ "$(grep -cF -- " $flag " <<<"$compiles")" = "$(wc -l <<<"$compiles")" ] || fail "keyinfo's code lacks $flag"
done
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

mkdir "$scratch/work"
report="$(cd "$scratch/work" && KEYINFO_KEY="$installed/share/doc/keyinfo/examples/demo.key" "$installed/bin/keyinfo")"
[ "$report" = "$(cat "$demo_report")" ] || fail "the installed keyinfo printed: $report"
[ ! -e "$scratch/work/kvt_log" ] || fail "the demo key left a log"
