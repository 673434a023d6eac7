#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Prints the command README.md gives under the line that starts with
# HEADING: the first indented line after it, as a user would paste it. CI
# and scripts/debian-root-test.sh run README's own commands through it, so
# that what README says is what is tested.
# Usage: readme-command.sh HEADING
set -euo pipefail
command="$(awk -v heading="$1" 'index($0, heading) == 1 { found = 1; next }
                                found && /^    [^ ]/ { sub(/^    /, ""); print; exit }' \
  "$(dirname "$0")/../README.md")"
[ -n "$command" ] || { echo "README.md gives no command under \"$1\"" >&2; exit 1; }
printf '%s\n' "$command"
