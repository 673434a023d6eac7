#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang, ASan and UBSan, seeds them from the
# test fixtures and runs each for SECONDS (default 20). Prints the executions
# of each run; fails on any crash, hang, sanitizer finding or oracle mismatch.
# Usage: bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"

bash scripts/install-deps.sh --tests clang libclang-rt-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

seeds="build-fuzz/seeds"
rm -rf "$seeds" && mkdir -p "$seeds/key_image" "$seeds/last_number"
cp tests/fixtures/*.key examples/*.key "$seeds/key_image/"

# Log seeds are real logs: what keyinfo writes for each fixture and example key, one
# after another in one folder, taken after every run.
keyinfo="$PWD/build-fuzz/keyinfo"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for key in "$PWD"/tests/fixtures/*.key "$PWD"/examples/*.key; do
  (cd "$work" && KEYINFO_KEY="$key" "$keyinfo" >/dev/null 2>&1 || true)
  if [ -f "$work/kvt_log" ]; then cp "$work/kvt_log" "$seeds/last_number/after-$(basename "$key")"; fi
done
# And one with two pages of NUL bytes inside, which the target also reads
# as a sparse file, with holes there; it lets inputs grow past a page.
{ cat "$work/kvt_log"; head -c 8192 /dev/zero; printf '\n'; cat "$work/kvt_log"; } >"$seeds/last_number/with-holes"

for target in last_number key_image; do
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target: $seconds s"
  "build-fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=5 -print_final_stats=1 \
    -dict="tests/fuzz/$target.dict" -artifact_prefix="build-fuzz/$target-" "$corpus" "$seeds/$target" \
    2>"build-fuzz/$target.log" || { tail -40 "build-fuzz/$target.log"; exit 1; }
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)" "build-fuzz/$target.log"
done
