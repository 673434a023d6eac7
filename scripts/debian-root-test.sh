#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# keyinfo on another Debian release, as a new user there gets it: in a
# minimal root of RELEASE made by mmdebstrap (14 s here, where debootstrap
# took 24 s), from a fresh clone of this checkout's HEAD in a folder only
# root may enter (its path has a space), runs README's quick start (and
# says how many packages it installed, and in how many seconds),
# autopkgtest and piuparts on the package (scripts/package-qa.sh), the
# format check and the analyzer with that release's clang-format and
# clang-tidy (scripts/lint.sh), and for
# each ARCH given (riscv64 if none) dpkg-buildpackage -a ARCH with its
# whole suite under qemu-user (scripts/cross-build.sh), glibc first pinned
# to a version the archive serves for them all (scripts/pin-glibc.sh). An ARCH after the first whose
# build dependencies the archive here cannot serve is reported as skipped,
# with apt's reason. The pristine root is kept in /var/cache/keyinfo/RELEASE,
# for the next run and the next fresh clone, and made anew when older than
# a week; each run works on a copy of it, with the downloaded packages and
# piuparts' base kept beside it. The copy is bind-mounted onto itself in a
# private mount namespace, with /proc, /sys and /dev, so that the tests find
# there what they find on a machine of that release. README's test command
# is left out: the suite it runs is the one each ARCH's build runs, with
# this release's compiler and libraries, and what its package tests check
# the QA tools check here.
# Usage: bash scripts/debian-root-test.sh RELEASE [ARCH...] (trixie riscv64 s390x)
set -euo pipefail
cd "$(dirname "$0")/.."
release="${1:?usage: bash scripts/debian-root-test.sh RELEASE [ARCH...]}"
shift
cross_arches="${*:-riscv64}"
cache=/var/cache/keyinfo
pristine="$cache/$release"
copy="$cache/$release-run"
archives="$cache/$release-archives"
qa_cache="$cache/$release-qa"  # piuparts' base, made in the root

bash scripts/install-deps.sh mmdebstrap git
mkdir -p "$cache" "$archives" "$qa_cache"
exec {lock}>"$cache/$release.lock"
flock -w 3600 "$lock" || { echo "another run held $cache/$release for an hour" >&2; exit 1; }

if [ -z "$(find "$pristine/.complete" -mtime -7 2>/dev/null)" ]; then
  echo "== mmdebstrap $release"
  rm -rf "$pristine" "$pristine.new"
  mmdebstrap --variant=minbase "$release" "$pristine.new" "$(bash scripts/debian-mirror.sh)" >"$cache/$release.mmdebstrap.log" 2>&1 ||
    { tail -20 "$cache/$release.mmdebstrap.log" >&2; exit 1; }
  touch "$pristine.new/.complete"
  mv "$pristine.new" "$pristine"
fi
rm -rf "$copy"
cp -a "$pristine" "$copy"
cp -L /etc/resolv.conf "$copy/etc/resolv.conf"
mkdir -p "$archives/partial"
git clone -q --bare . "$copy/tmp/source.git"  # HEAD, as committed

# Run in the copy: a fresh clone where only root may enter, then each step.
cat >"$copy/tmp/steps.sh" <<'STEPS'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8
apt-get update -qq
apt-get install -y -qq --no-install-recommends git ca-certificates >/dev/null
mkdir -m 700 "/root/ci run"
git clone -q /tmp/source.git "/root/ci run/keyinfo"
cd "/root/ci run/keyinfo"
packages() { dpkg-query -W -f='${Status}\n' | grep -c "install ok installed"; }
step() {  # name, command: runs it, and says how long it took
  local start="$SECONDS" status=0
  echo "== $1"
  bash -euo pipefail -c "$2" || status=$?
  echo "== $((SECONDS - start)) s: $1"
  return "$status"
}
quick_start="$(bash scripts/readme-command.sh "bash scripts/install-deps.sh &&")"
before="$(packages)"
step "quick start" "$quick_start"
echo "quick start: $(($(packages) - before)) packages installed"
step "autopkgtest and piuparts" "bash scripts/package-qa.sh autopkgtest piuparts"
step "format and analyzer, clang $(clang-tidy --version | sed -n 's/.*version \([0-9]*\).*/\1/p' | head -1)" \
  "bash scripts/lint.sh >/tmp/lint.log 2>&1 || { grep -E 'error|warning:' /tmp/lint.log | grep -v 'warnings generated' | tail -40; exit 1; }"
status=0
step "glibc for $CROSS_ARCHES" "bash scripts/pin-glibc.sh $CROSS_ARCHES" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
first_arch=yes
for arch in $CROSS_ARCHES; do
  status=0
  step "dpkg-buildpackage -a $arch -b, the suite under qemu-user" \
    "DEB_CXXFLAGS_APPEND=-Werror bash scripts/cross-build.sh $arch >/tmp/cross.log 2>&1" || status=$?
  if [ "$status" -eq 77 ] && [ "$first_arch" = no ]; then
    echo "skipped: $(tail -1 /tmp/cross.log)"
  elif [ "$status" -ne 0 ]; then
    tail -60 /tmp/cross.log
    exit 1
  else  # the suite's summary, as ctest gave it under qemu-user
    sed -n -e '/% tests passed, /,/^Total Test time/p' /tmp/cross.log
    sed -n -e '/^The following tests did not run:/,/^[^\t]/{/^The following\|^\t/p}' /tmp/cross.log
  fi
  first_arch=no
done
STEPS

unshare --mount --propagation private bash -euo pipefail -c '
  copy="$1" archives="$2"
  mount --bind "$copy" "$copy"
  mount -t proc proc "$copy/proc"
  mount --rbind /sys "$copy/sys"
  mount --rbind /dev "$copy/dev"
  mount --bind "$archives" "$copy/var/cache/apt/archives"
  mkdir -p "$copy/var/cache/keyinfo"
  mount --bind "$4" "$copy/var/cache/keyinfo"
  CROSS_ARCHES="$3" chroot "$copy" /bin/bash /tmp/steps.sh
' run-in-root "$copy" "$archives" "$cross_arches" "$qa_cache"
rm -rf "$copy"  # kept only when a step failed, to be looked into
