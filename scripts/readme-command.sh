#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Prints the command README.md gives that starts with PREFIX: an indented
# line, as a user would paste it. CI and scripts/debian-root-test.sh run
# README's own commands through it, so that what README says is what is
# tested; a README without such a line fails them.
# Usage: readme-command.sh PREFIX
set -euo pipefail
command="$(awk -v prefix="    $1" 'index($0, prefix) == 1 { sub(/^    /, ""); print; exit }' \
  "$(dirname "$0")/../README.md")"
[ -n "$command" ] || { echo "README.md gives no command that starts with \"$1\"" >&2; exit 1; }
printf '%s\n' "$command"
