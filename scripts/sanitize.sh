#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Builds and runs the whole test suite under ASan+UBSan, and the concurrency
# tests under TSan, from the presets in CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
for preset in asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
  ctest --preset "$preset"
done
