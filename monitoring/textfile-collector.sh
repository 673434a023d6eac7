#!/bin/sh
# SPDX-FileCopyrightText: 2027 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Prometheus's node exporter's textfile collector for keyinfo: runs keyinfo
# on the key that KEYINFO_KEY names, in the working folder (where a failed
# operation's ./kvt_log entry goes), and prints what it reported in the
# Prometheus text format on standard output: the key's values, whether they
# were all read, the first failure's message, the product version, and
# when. A value that keyinfo prints empty is absent, never 0. POSIX sh and
# awk only: the calendar arithmetic is the script's own.
# Usage: textfile-collector.sh     (KEYINFO=PATH runs another keyinfo)
set -u
keyinfo="${KEYINFO:-keyinfo}"

# keyinfo's report and message, in a folder of this run's own.
umask 077
scratch="${TMPDIR:-/tmp}/keyinfo-collector.$$"
mkdir "$scratch" || exit 1
trap 'rm -rf "$scratch"' EXIT
status=0
"$keyinfo" >"$scratch/report" 2>"$scratch/message" || status=$?

awk -v status="$status" -v messageFile="$scratch/message" -f "$(dirname "$0")/textfile-collector.awk" "$scratch/report"
