#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Debian's own QA tools on keyinfo's package, built from HEAD as committed
# (without the suite, which README's test command runs), once or, for
# reprotest, twice:
#   autopkgtest  debian/tests against the .deb just built, with the null
#                runner: this very machine is the testbed, so the package is
#                installed here (CI runs on a throw-away machine and in a
#                throw-away root; elsewhere give autopkgtest a VM or a chroot
#                of your own);
#   reprotest    the package built twice, the second time under reprotest's
#                variations, and the two compared bit for bit;
#   piuparts     installed, removed and purged in a clean Debian 13 chroot,
#                from a base made once and kept in /var/cache/keyinfo for a
#                week.
# Runs the tools named (all three when none is), and prints each one's
# verdict and time; fails at the first that fails.
# Usage: bash scripts/package-qa.sh [autopkgtest] [reprotest] [piuparts]
set -euo pipefail
cd "$(dirname "$0")/.."
tools=("$@")
[ ${#tools[@]} -gt 0 ] || tools=(autopkgtest reprotest piuparts)
wants() { [[ " ${tools[*]} " == *" $1 "* ]]; }
for tool in "${tools[@]}"; do
  case "$tool" in autopkgtest | reprotest | piuparts) ;; *) echo "no QA tool $tool here" >&2; exit 2 ;; esac
done

bash scripts/install-deps.sh --tests "${tools[@]}" $(! wants reprotest || echo faketime disorderfs) \
  $(! wants piuparts || echo debootstrap)
arch="$(dpkg --print-architecture)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/keyinfo"
git archive HEAD | tar -x -C "$scratch/keyinfo"

timed() {  # name, command...
  local name="$1" start="$SECONDS"
  shift
  echo "== $name"
  "$@"
  echo "$name: passed, $((SECONDS - start)) s"
}

build() {
  (cd "$scratch/keyinfo" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -b -us -uc) >"$scratch/build.log" 2>&1 ||
    { tail -30 "$scratch/build.log"; return 1; }
}
deb="$scratch/keyinfo_$(dpkg-parsechangelog -l "$scratch/keyinfo/debian/changelog" -S Version)_$arch.deb"

# Every variation reprotest has, but one: user_group needs a second user,
# and reprotest 0.7.23 becomes it with "sudo -h localhost", which sudo 1.9
# refuses ("a remote host may only be specified when listing privileges").
# Of the rest, locales asks for et_EE.UTF-8, which only a machine with that
# locale (as locales-all has it) gives; elsewhere the build runs in the C
# locale both times. The suite does not run in either build (nocheck): it
# ran before. The first build's package is the one the other tools check.
reproduce() {
  reprotest --vary=-user_group --min-cpus="$(nproc)" --verbosity=1 --store-dir="$scratch/artifacts" \
    --auto-preset-expr '_.str_replace.build_command("dpkg-buildpackage", "DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage")' \
    "$scratch/keyinfo" -- null >"$scratch/reprotest.log" 2>&1 || { tail -40 "$scratch/reprotest.log"; return 1; }
  grep -E '^INFO:reprotest:build "experiment-1"|^Reproduction successful' "$scratch/reprotest.log"
}
if wants reprotest; then
  timed reprotest reproduce
  cp "$scratch/artifacts/control/$(basename "$deb")" "$deb"  # what the first build made, for the tools below
else
  timed "dpkg-buildpackage -b" build
fi

# The tests run from the source tree, on the installed package.
check_installed() {
  autopkgtest "$deb" "$scratch/keyinfo/" -- null >"$scratch/autopkgtest.log" 2>&1 ||
    { tail -40 "$scratch/autopkgtest.log"; return 1; }
  sed -n '/@@@@ summary/,$p' "$scratch/autopkgtest.log"
}
! wants autopkgtest || timed autopkgtest check_installed

if wants piuparts; then
  cache=/var/cache/keyinfo
  base="$cache/piuparts-trixie.tar.gz"
  mirror="$(bash scripts/debian-mirror.sh)"
  mkdir -p "$cache"
  # debconf leaves its tmp.ci folder in trixie's chroot after any purge,
  # whatever was purged: not this package's.
  options=(--distribution=trixie --mirror="$mirror main" --no-upgrade-test --tmpdir="$scratch"
           --ignore=/var/cache/debconf/tmp.ci/)
  # The first run makes the base and keeps it; later ones start from it.
  check_lifecycle() {
    piuparts "${options[@]}" "$@" "$deb" >"$scratch/piuparts.log" 2>&1 || { tail -40 "$scratch/piuparts.log"; return 1; }
    grep -E "(PASS|FAIL):" "$scratch/piuparts.log"
  }
  if [ -n "$(find "$base" -mtime -7 2>/dev/null)" ]; then
    timed piuparts check_lifecycle --basetgz="$base"
  else
    timed "piuparts (and its base, made anew)" check_lifecycle --save="$base"
  fi
fi
