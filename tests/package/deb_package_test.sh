#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into a scratch
# root and runs the installed keyinfo on the installed demo key.
# Usage: deb_package_test.sh BUILD_DIR SHARED(0|1)
set -euo pipefail
build="$1"
shared="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() { echo "$*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >/dev/null
package="$(ls "$scratch"/out/keyinfo_*.deb)"

[ "$(dpkg-deb -f "$package" Section)" = utils ] || fail "section is not utils"
depends="$(dpkg-deb -f "$package" Depends)"
grep -q "libc6 (>= " <<<"$depends" || fail "Depends lacks libc6: $depends"
if [ "$shared" = 0 ]; then
  ! grep -qE "libstdc|libboost" <<<"$depends" || fail "a static build depends on $depends"
fi

dpkg -x "$package" "$scratch/root"
installed="$scratch/root/usr"
for file in bin/keyinfo share/man/man1/keyinfo.1.gz share/doc/keyinfo/examples/demo.key \
            share/doc/keyinfo/examples/end_date_not_a_date.key share/doc/keyinfo/examples/version_fails_twice.key; do
  [ -f "$installed/$file" ] || fail "the package lacks /usr/$file"
done
if [ "$shared" = 0 ]; then
  libraries="$(ldd "$installed/bin/keyinfo" | awk '{print $1}' | grep -vE '^(linux-vdso|libc\.so|/lib64/ld-linux)')" || true
  [ -z "$libraries" ] || fail "keyinfo needs more than the C library: $libraries"
fi

mkdir "$scratch/work"
report="$(cd "$scratch/work" && KEYINFO_KEY="$installed/share/doc/keyinfo/examples/demo.key" "$installed/bin/keyinfo")"
expected="Dongle ID No.:   0C2F
End Date:        March 31, 2016
Diagnostic Date: July 4, 2015
Diagnostic Code: 00AB00C3
Dongle Version:  1.4
QUOR Version:    2.2"
[ "$report" = "$expected" ] || fail "the installed keyinfo printed: $report"
[ ! -e "$scratch/work/kvt_log" ] || fail "the demo key left a log"
