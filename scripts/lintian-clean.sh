#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# lintian on keyinfo's packages as a .changes names them, every tag it has
# (-EvI -L +pedantic): any tag fails, not only errors, but for the
# overrides that only some builds use, which may go unused: Debian 12's
# lintian finds the policy version current (debian/source/lintian-overrides),
# and machine code spells a word or not by architecture and compiler
# (debian/lintian-overrides.static: armhf's does, ppc64el's not). Prints
# what fails.
# Usage: bash scripts/lintian-clean.sh CHANGES
set -euo pipefail
changes="${1:?usage: bash scripts/lintian-clean.sh CHANGES}"
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT

# lintian exits 2 when it reports an error tag, 1 when it could not check.
tags="$(lintian -EvI -L +pedantic "$changes" 2>"$errors")" || [ $? -eq 2 ] ||
  { echo "lintian could not check the package: $(cat "$errors")" >&2; exit 1; }
unused="out-of-date-standards-version|spelling-error-in-binary"
tags="$(grep -vE "^I: keyinfo( source)?: unused-override ($unused) |^N: [0-9]+ hints? overridden; [0-9]+ unused overrides?" \
        <<<"$tags" || true)"
[ -z "$tags" ] || { echo "lintian: $tags" >&2; exit 1; }
