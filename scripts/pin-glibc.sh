#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# For a multiarch cross build to ARCH on a Debian machine whose archive
# lists a C library for ARCH that it does not serve (the index names a
# newer glibc than the pool holds for s390x and ppc64el, say): finds the
# newest glibc version whose libc6 the archive's pool does serve for this
# machine's architecture and every ARCH, fetches that version's packages
# into a local repository (dpkg-scanpackages), pins glibc to it
# (apt_preferences) and installs it here, a downgrade where it is older.
# Multi-Arch: same asks that libc6 and libc6:ARCH be the very same version.
# Does nothing where the archive serves the listed version for them all.
# Meant for a throw-away machine or root: it changes this one's C library.
# Exits 77 where no version is served for them all.
# Usage: bash scripts/pin-glibc.sh ARCH...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: bash scripts/pin-glibc.sh ARCH..." >&2; exit 2; }
native="$(dpkg --print-architecture)"
arches=("$native" "$@")
repository=/var/local/keyinfo-glibc
export DEBIAN_FRONTEND=noninteractive

for arch in "$@"; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
done
apt-get update -qq
apt-get install -y -qq --no-install-recommends dpkg-dev >/dev/null
listed="$(apt-cache policy libc6 | sed -n 's/^ *Candidate: //p')"  # 2.41-12+deb13u5
uri="$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' | grep -v security | head -1)"
pool="${uri%/}/pool/main/g/glibc"

# The listed version, then each earlier stable update of the same release
# (+deb13u5, +deb13u4, ... and the release's own), newest first.
candidates=("$listed")
if [[ "$listed" =~ ^(.*)\+deb([0-9]+)u([0-9]+)$ ]]; then
  for ((update = BASH_REMATCH[3] - 1; update >= 1; update--)); do
    candidates+=("${BASH_REMATCH[1]}+deb${BASH_REMATCH[2]}u$update")
  done
  candidates+=("${BASH_REMATCH[1]}")
fi

# The pool serves a version when its libc6 can be fetched for every ARCH.
rm -rf "$repository" && mkdir -p "$repository"
chown _apt "$repository" 2>/dev/null || true  # apt fetches as its own user where it may
served() {
  local version="$1" arch
  for arch in "${arches[@]}"; do
    /usr/lib/apt/apt-helper -qq download-file "$pool/libc6_${version}_$arch.deb" \
      "$repository/libc6_${version}_$arch.deb" >/dev/null 2>&1 || return 1
  done
}
chosen=""
for version in "${candidates[@]}"; do
  if served "$version"; then chosen="$version"; break; fi
  rm -f "$repository"/*.deb
done
[ -n "$chosen" ] || { echo "the archive serves libc6 at no one version for ${arches[*]}" >&2; exit 77; }
if [ "$chosen" = "$listed" ]; then
  echo "glibc $listed is served for ${arches[*]}: nothing to pin"
  rm -rf "$repository"
  exit 0
fi

# Every glibc package a build here may install: this machine's and the
# development files, for this machine and each ARCH.
native_packages=(libc-bin libc-dev-bin libc6-dev $(dpkg-query -W -f '${Package} ${source:Package}\n' |
                                                    awk '$2 == "glibc" { sub(/:.*/, "", $1); print $1 }'))
for package in $(printf '%s\n' "${native_packages[@]}" | sort -u); do
  [ -e "$repository/${package}_${chosen}_$native.deb" ] ||
    /usr/lib/apt/apt-helper -qq download-file "$pool/${package}_${chosen}_$native.deb" \
      "$repository/${package}_${chosen}_$native.deb" >/dev/null
done
for arch in "$@"; do
  /usr/lib/apt/apt-helper -qq download-file "$pool/libc6-dev_${chosen}_$arch.deb" \
    "$repository/libc6-dev_${chosen}_$arch.deb" >/dev/null
done
(cd "$repository" && dpkg-scanpackages --multiversion . /dev/null >Packages 2>/dev/null)
echo "deb [trusted=yes] file:$repository ./" >/etc/apt/sources.list.d/keyinfo-glibc.list
# Each package of the repository by its name and architecture (apt takes
# an unqualified name for this machine's architecture alone).
cat >/etc/apt/preferences.d/keyinfo-glibc <<PIN
Package: $(cd "$repository" && ls ./*.deb | sed 's|^\./\([^_]*\)_[^_]*_\([^.]*\)\.deb$|\1:\2|' | tr '\n' ' ')
Pin: version $chosen
Pin-Priority: 1001
PIN
apt-get update -qq
apt-get install -y -qq --allow-downgrades --no-install-recommends libc6 libc-bin >/dev/null
echo "glibc pinned to $chosen, the newest the archive serves for ${arches[*]} (it lists $listed)"
