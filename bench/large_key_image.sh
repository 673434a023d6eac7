#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# How long keyinfo takes to open a key image that lists every one of the
# 65,536 cells, against the demo key. Usage: bash bench/large_key_image.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh hyperfine
cmake -S . -B build >/dev/null && cmake --build build -j2 --target keyinfo >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Every cell listed; the cells the report reads hold the demo key's values.
awk 'BEGIN {
  split("0 3119 14 1 15 4 32 331 33 2016 40 171 41 195 52 704 53 2015", v, " ")
  for (i = 1; i < 18; i += 2) demo[v[i]] = v[i + 1]
  for (cell = 0; cell < 65536; cell++) print cell, (cell in demo ? demo[cell] : cell)
}' > "$work/every-cell.key"

cd "$work"
hyperfine -N --warmup 5 --runs 100 \
  -n "demo key" "env KEYINFO_KEY=$OLDPWD/examples/demo.key $OLDPWD/build/keyinfo" \
  -n "65,536-line image" "env KEYINFO_KEY=$work/every-cell.key $OLDPWD/build/keyinfo"
