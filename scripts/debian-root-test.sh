#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# keyinfo on another Debian release, as a new user there gets it: in a
# minimal root of RELEASE made by mmdebstrap (14 s here, where debootstrap
# took 24 s), from a fresh clone of this
# checkout's HEAD in a folder only root may enter (its path has a space),
# runs README's quick start (and says how many packages it installed, and
# in how many seconds), README's test command, scripts/lint.sh,
# dpkg-buildpackage -b and (scripts/cross-build.sh) -a ARCH -b for each ARCH
# given (arm64 if none), each with lintian on the result. An ARCH after the
# first whose build dependencies the archive here cannot serve is reported
# as skipped, with apt's reason. The pristine root is kept in
# /var/cache/keyinfo/RELEASE, for the next run and the next fresh clone, and
# made anew when older than a week; each run works on a copy of it, with
# the downloaded packages kept beside it. The copy is bind-mounted onto
# itself in a private mount namespace, with /proc, /sys and /dev, so that
# the tests find there what they find on a machine of that release.
# Usage: bash scripts/debian-root-test.sh RELEASE [ARCH...] (trixie arm64 s390x)
set -euo pipefail
cd "$(dirname "$0")/.."
release="${1:?usage: bash scripts/debian-root-test.sh RELEASE [ARCH...]}"
shift
cross_arches="${*:-arm64}"
cache=/var/cache/keyinfo
pristine="$cache/$release"
copy="$cache/$release-run"
archives="$cache/$release-archives"

bash scripts/install-deps.sh mmdebstrap git
mkdir -p "$cache" "$archives"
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
quick_start="$(bash scripts/readme-command.sh "bash scripts/install-deps.sh &&")"
test_command="$(bash scripts/readme-command.sh "bash scripts/install-deps.sh --tests &&")"
before="$(packages)" start="$SECONDS"
echo "== quick start"
bash -euo pipefail -c "$quick_start"
echo "quick start: $(($(packages) - before)) packages installed, $((SECONDS - start)) s"
echo "== test command"
bash -euo pipefail -c "$test_command"
echo "== lint"
bash scripts/lint.sh
echo "== dpkg-buildpackage -b (the suite ran above)"
DEB_BUILD_OPTIONS=nocheck DEB_CXXFLAGS_APPEND=-Werror dpkg-buildpackage -b -us -uc >/tmp/native.log 2>&1 ||
  { tail -40 /tmp/native.log; exit 1; }
lintian -EvI -L +pedantic --fail-on error,warning,info,pedantic,experimental \
  ../keyinfo_*_"$(dpkg --print-architecture)".changes
first_arch=yes
for arch in $CROSS_ARCHES; do
  echo "== dpkg-buildpackage -a $arch -b, the suite under qemu-user"
  status=0
  DEB_CXXFLAGS_APPEND=-Werror bash scripts/cross-build.sh "$arch" >/tmp/cross.log 2>&1 || status=$?
  if [ "$status" -eq 77 ] && [ "$first_arch" = no ]; then
    echo "skipped: $(tail -1 /tmp/cross.log)"
  elif [ "$status" -ne 0 ]; then
    tail -60 /tmp/cross.log
    exit 1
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
  CROSS_ARCHES="$3" chroot "$copy" /bin/bash /tmp/steps.sh
' run-in-root "$copy" "$archives" "$cross_arches"
rm -rf "$copy"  # kept only when a step failed, to be looked into
