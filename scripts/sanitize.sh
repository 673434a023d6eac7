#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Builds and runs the test suite under ASan+UBSan (all but the package and
# VM tests, which build the package or boot a static keyinfo), and the log's
# concurrency tests (threads and processes of one program) under TSan, from
# the presets in CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
for preset in asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
  ctest --preset "$preset"
done
