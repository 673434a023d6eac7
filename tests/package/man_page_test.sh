#!/usr/bin/env bash
# The installed man page renders without a single groff warning, and man(1)
# shows the usual sections.
# Usage: man_page_test.sh PATH/keyinfo.1.gz
set -euo pipefail
page="$1"

warnings="$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)"
if [ -n "$warnings" ]; then
  echo "groff reports:"; echo "$warnings"; exit 1
fi
rendered="$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)"
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "KEY IMAGE FORMAT"; do
  grep -qx "$section" <<<"$rendered" || { echo "no $section section"; exit 1; }
done
