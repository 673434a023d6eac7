#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Builds the Debian package from the build tree, checks it as lintian and a
# user would, unpacks it into a scratch root and runs the installed keyinfo
# on the installed demo key. In a static build (static-pie, or plain static
# where the C library allows no other) it also checks that the binary is
# hardened as its architecture allows, needs nothing from the system, and
# that the package names what was linked into it.
# Usage: deb_package_test.sh BUILD_DIR LINK_MODE(static-pie|static|shared) NM CXX SYSROOT|- DEMO_REPORT
set -euo pipefail
build="$1"
mode="$2"
nm="$3"
compiler="$4"
sysroot="$5"
demo_report="$6"  # the demo key's six lines
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() { echo "$*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >/dev/null
package="$(ls "$scratch"/out/keyinfo_*.deb)"

[ "$(dpkg-deb -f "$package" Section)" = utils ] || fail "section is not utils"
dpkg -x "$package" "$scratch/root"
installed="$scratch/root/usr"
for file in bin/keyinfo share/man/man1/keyinfo.1.gz share/doc/keyinfo/copyright share/doc/keyinfo/changelog.gz \
            share/doc/keyinfo/examples/demo.key share/doc/keyinfo/examples/end_date_not_a_date.key \
            share/doc/keyinfo/examples/version_fails_twice.key; do
  [ -f "$installed/$file" ] || fail "the package lacks /usr/$file"
done
version="$(dpkg-deb -f "$package" Version)"
zcat "$installed/share/doc/keyinfo/changelog.gz" | head -1 | grep -qF "keyinfo ($version)" ||
  fail "the changelog does not start with version $version"

if [ "$mode" != shared ]; then
  binary="$installed/bin/keyinfo"
  [ -z "$(dpkg-deb -f "$package" Depends)" ] || fail "a static keyinfo depends on $(dpkg-deb -f "$package" Depends)"
  # Built-Using names the source package of every library the link took, as
  # dpkg (or, for a cross build, the target's .debs) tells: the archives the
  # link names (Boost), and the compiler's C library and C++ runtime.
  built_using="$(dpkg-deb -f "$package" Built-Using)"
  # (The link names a cross build's sysroot relative to the build folder.)
  mapfile -t linked < <(tr ' ' '\n' <"$build/CMakeFiles/keyinfo.dir/link.txt" | grep '\.a$' |
                        grep -vx 'libkeyinfo_core\.a' | sed "s|^\([^/]\)|$build/\1|")
  for library in libc.a libstdc++.a libgcc.a; do linked+=("$("$compiler" -print-file-name="$library")"); done
  [ "${#linked[@]}" -ge 7 ] || fail "the link names too few libraries: ${linked[*]}"
  while read -r source; do
    grep -qF "$source" <<<"$built_using" || fail "Built-Using names no $source: $built_using"
  done < <(bash "$here/../../packaging/built-using.sh" "$sysroot" "${linked[@]}" | sed 's/, /\n/g')
  if [ "$mode" = static-pie ]; then
    file "$binary" | grep -q "static-pie linked" || fail "not static-pie: $(file "$binary")"
    readelf -dW "$binary" | grep -qE "BIND_NOW|FLAGS_1.* NOW" || fail "no immediate binding (-z now)"
  else  # no dynamic section at all, so nothing to bind
    file "$binary" | grep -q "statically linked" || fail "not static: $(file "$binary")"
  fi
  ! readelf -lW "$binary" | grep -q "INTERP" || fail "keyinfo names a program interpreter"
  ! readelf -dW "$binary" | grep -q "(NEEDED)" || fail "keyinfo needs a shared library"
  readelf -lW "$binary" | grep -q "GNU_RELRO" || fail "no RELRO segment (-z relro)"
  # The project's own code, as compiled: branch protection where the
  # architecture has it (the whole binary is marked only when Debian's libc.a
  # and Boost are too), the stack protector, and _FORTIFY_SOURCE with
  # optimization in every compile (keyinfo's code has no call that fortifying
  # would change, so the object files cannot show it).
  core="$build/libkeyinfo_core.a"
  objects="$(ar t "$core" | wc -l)"
  case "$(readelf -hW "$core" | grep -m1 "Machine:")" in
    *X86-64*) feature="x86 feature: IBT, SHSTK" flag=-fcf-protection ;;
    *AArch64*) feature="AArch64 feature: BTI, PAC" flag=-mbranch-protection=standard ;;
    *) feature="" ;;  # armhf and s390x: nothing Debian's compiler gives for them
  esac
  [ -z "$feature" ] || [ "$(readelf -nW "$core" | grep -c "$feature")" = "$objects" ] ||
    fail "keyinfo's code lacks branch protection ($flag)"
  symbols="$("$nm" -A "$core" 2>/dev/null)"
  grep -q " U __stack_chk_fail" <<<"$symbols" || fail "keyinfo's code lacks the stack protector"
  compiles="$(grep '"command": .*/src/' "$build/compile_commands.json")"
  [ "$(grep -cE -- '-D_FORTIFY_SOURCE=[23] .*-O[23s]? ' <<<"$compiles")" = "$(wc -l <<<"$compiles")" ] ||
    fail "keyinfo's code is not all compiled with _FORTIFY_SOURCE and optimization"

  # lintian exits 1 when it reports a tag, above 1 when it could not check.
  command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"
  tags="$(lintian -EvI -L +pedantic "$package" 2>"$scratch/lintian.err")" || [ $? -eq 1 ] ||
    fail "lintian could not check the package: $(cat "$scratch/lintian.err")"
  # Bytes of machine code that spell a word depend on the code and the
  # architecture: the override for them may find nothing to silence.
  tags="$(grep -vE "unused-override spelling-error-in-binary \* |^N: 0 hints overridden; 1 unused override" \
          <<<"$tags" || true)"
  [ -z "$tags" ] || fail "lintian: $tags"
fi

mkdir "$scratch/work"
report="$(cd "$scratch/work" && KEYINFO_KEY="$installed/share/doc/keyinfo/examples/demo.key" "$installed/bin/keyinfo")"
expected="$(cat "$demo_report")"
[ "$report" = "$expected" ] || fail "the installed keyinfo printed: $report"
[ ! -e "$scratch/work/kvt_log" ] || fail "the demo key left a log"
