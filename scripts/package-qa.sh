#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Debian's own QA tools on keyinfo's package, built once from HEAD as
# committed (without the suite, which README's test command runs):
#   autopkgtest  debian/tests against the .deb just built, with the null
#                runner: this very machine is the testbed, so the package is
#                installed here (CI runs on a throw-away machine and in a
#                throw-away root; elsewhere give autopkgtest a VM or a chroot
#                of your own);
#   reprotest    the package built twice, the second time under reprotest's
#                variations, and the two compared bit for bit;
#   piuparts     (with --piuparts) installed, removed and purged in a clean
#                Debian 13 chroot, from a base made once and kept in
#                /var/cache/keyinfo for a week.
# Prints each tool's verdict and time; fails at the first that fails.
# Usage: bash scripts/package-qa.sh [--piuparts]
set -euo pipefail
cd "$(dirname "$0")/.."
piuparts=no
[ "${1:-}" != --piuparts ] || piuparts=yes

bash scripts/install-deps.sh --tests autopkgtest reprotest faketime disorderfs $([ $piuparts = no ] || echo piuparts)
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
timed "dpkg-buildpackage -b" build
deb="$(echo "$scratch"/keyinfo_*_"$arch".deb)"

# The tests run from the source tree, on the installed package.
timed autopkgtest autopkgtest "$deb" "$scratch/keyinfo/" -- null

# Every variation reprotest has, with these exceptions:
# - user_group: reprotest needs a second user to build as, named on its
#   command line, and sudo to become it; a throw-away machine has none.
# - domain_host: it needs sudo too (unshare's UTS namespace as root is
#   what it asks sudo for).
# - build_path keeps the folder's name and changes its parent: a path with
#   a space is a known limit of dpkg-buildflags, which maps the build path
#   out of the debug information with -ffile-prefix-map and cannot quote it.
# The suite does not run in either build (nocheck): it ran before.
reproduce() {
  reprotest --vary=-user_group,-domain_host \
    --auto-preset-expr '_.str_replace.build_command("dpkg-buildpackage", "DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage")' \
    "$scratch/keyinfo" -- null
}
timed reprotest reproduce

if [ "$piuparts" = yes ]; then
  cache=/var/cache/keyinfo
  base="$cache/piuparts-trixie.tar.gz"
  mirror="$(bash scripts/debian-mirror.sh)"
  mkdir -p "$cache"
  options=(--distribution=trixie --mirror="$mirror main" --no-upgrade-test --tmpdir="$scratch")
  # The first run makes the base and keeps it; later ones start from it.
  if [ -n "$(find "$base" -mtime -7 2>/dev/null)" ]; then
    timed piuparts piuparts "${options[@]}" --basetgz="$base" "$deb"
  else
    timed "piuparts (and its base, made anew)" piuparts "${options[@]}" --save="$base" "$deb"
  fi
fi
