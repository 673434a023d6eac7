#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# The checks a change must pass besides the tests: the layout of every C++
# file (clang-format, .clang-format), the static analyzer (clang-tidy,
# .clang-tidy) over src/ and tests/, through the compile commands of the
# build in build/ (configured here if missing), every warning an error, and
# the licensing of every file (reuse lint).
# Usage: bash scripts/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
echo "== reuse"
reuse lint --quiet || reuse lint
echo "== clang-format"
bash scripts/format.sh --check
echo "== clang-tidy"
[ -f build/compile_commands.json ] || cmake -S . -B build -DKEYINFO_WERROR=ON >/dev/null
run-clang-tidy -p build -quiet -j "$(nproc)" '/src/' '/tests/'
