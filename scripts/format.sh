#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Formats every C++ file of the tree with clang-format, as .clang-format says.
# With --check it changes nothing, and fails, naming the files and lines, when
# formatting would change any file: CI runs it so.
# Usage: bash scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
mapfile -d '' files < <(git ls-files -z '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "format.sh: git lists no C++ file here to check" >&2; exit 1; }
if [ "${1:-}" = --check ]; then
  clang-format --dry-run -Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
