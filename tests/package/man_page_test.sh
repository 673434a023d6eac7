#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# The installed man page renders without a single groff warning, and man(1)
# shows the usual sections, the package's version in its footer, and the
# product version 2.2 in its example report.
# Usage: man_page_test.sh PATH/keyinfo.1[.gz] PACKAGE_VERSION
set -euo pipefail
page="$1"
version="$2"

warnings="$(zcat -f "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)"
if [ -n "$warnings" ]; then
  echo "groff reports:"; echo "$warnings"; exit 1
fi
rendered="$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)"
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "KEY IMAGE FORMAT"; do
  grep -qx "$section" <<<"$rendered" || { echo "no $section section"; exit 1; }
done
grep -q "keyinfo $version" <<<"$rendered" || { echo "the page's footer lacks keyinfo $version"; exit 1; }
grep -q "QUOR Version: *2\.2\$" <<<"$rendered" || { echo "the example report lacks version 2.2"; exit 1; }
