#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# The journal's catalog of keyinfo's messages, as journalctl reads it once
# installed: in a root of its own, --update-catalog takes it in, and
# --list-catalog then lists every entry of the file, each with its subject
# (journalctl takes a header it cannot read for text of the entry before).
# Which ids the catalog must hold is the unit tests' to check.
# Usage: catalog_test.sh CATALOG
set -euo pipefail
catalog="$1"
fail() { echo "$*"; exit 1; }
command -v journalctl >/dev/null || { echo "journalctl is not installed (package systemd): skipped"; exit 77; }
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT

mkdir -p "$root/usr/lib/systemd/catalog"
cp "$catalog" "$root/usr/lib/systemd/catalog/keyinfo.catalog"
journalctl --root="$root" --update-catalog || fail "journalctl --update-catalog failed"
[ -s "$root/var/lib/systemd/catalog/database" ] || fail "no catalog database was made"

# "ID Subject" for each entry of the file, and as journalctl lists them
# (after the Defined-By name it adds).
in_file="$(awk '/^-- / { id = $2 } /^Subject: / { sub(/^Subject: /, ""); print id " " $0 }' "$catalog" | sort)"
listed="$(journalctl --root="$root" --list-catalog | sed 's/^\([0-9a-f]*\) keyinfo: /\1 /' | sort)"
[ -n "$in_file" ] || fail "no entry in $catalog"
[ "$listed" = "$in_file" ] || fail "journalctl lists:
$listed
where the catalog has:
$in_file"
echo "$(wc -l <<<"$listed") entries listed"
