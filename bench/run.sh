#!/usr/bin/env bash
# Times the release keyinfo as a whole process, in ROUNDS rounds (default
# 20); each round runs both commands of every pair in turn, so that both
# sides of a ratio see the same machine. Prints medians and ratios against
# the goals.
# Usage: bash bench/run.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-20}"
source="$PWD"

bash scripts/install-deps.sh hyperfine time >/dev/null
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j2 --target keyinfo >/dev/null
keyinfo="$source/build-bench/keyinfo"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/small" "$work/huge" "$work/seed"
# Real entries, written by keyinfo itself.
for _ in 1 2 3; do
  (cd "$work/seed" && KEYINFO_KEY="$source/examples/end_date_not_a_date.key" "$keyinfo" >/dev/null 2>&1)
done
cp "$work/seed/kvt_log" "$work/small/kvt_log"
truncate -s 1G "$work/huge/kvt_log"   # sparse: a gigabyte of holes, then the real entries
cat "$work/seed/kvt_log" >> "$work/huge/kvt_log"

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Runs COMMAND RUNS times with hyperfine, in FOLDER with KEYINFO_KEY=KEY,
# and appends its median (ms) to $work/NAME. Nothing but keyinfo itself
# (or /bin/true) is timed: no shell, no env.
block() {  # name, folder, key, runs, command
  local name="$1" folder="$2" key="$3" runs="$4" command="$5"
  (cd "$folder" && KEYINFO_KEY="$key" hyperfine -N --warmup 2 --runs "$runs" \
     --export-csv "$work/block.csv" "$command" >/dev/null 2>&1)
  awk -F, 'NR == 2 { print $4 * 1000 }' "$work/block.csv" >> "$work/$name"
}

demo="$source/examples/demo.key"
bad_date="$source/examples/end_date_not_a_date.key"
for ((i = 1; i <= rounds; i++)); do
  block startup.a "$work/run" "$demo" 20 "$keyinfo"
  block startup.b "$work/run" "$demo" 20 /bin/true
  block append.a "$work/huge" "$bad_date" 20 "$keyinfo"
  block append.b "$work/small" "$bad_date" 20 "$keyinfo"
done
for ((i = 1; i <= 3; i++)); do
  block never_reads.a "$work/run" "$source/tests/fixtures/code_never_reads.key" 3 "$keyinfo"
done
peak_kb=0
for ((i = 1; i <= 20; i++)); do
  kb="$(KEYINFO_KEY="$demo" /usr/bin/time -f %M "$keyinfo" 2>&1 >/dev/null)"
  [ "$kb" -gt "$peak_kb" ] && peak_kb="$kb"
done

report() {  # label, pair, goal
  local a b
  a="$(median "$work/$2.a")"; b="$(median "$work/$2.b")"
  awk -v label="$1" -v a="$a" -v b="$b" -v goal="$3" \
    'BEGIN { printf "%-40s %8.2f ms vs %8.2f ms  ratio %.2f  (goal: %s)\n", label, a, b, a / b, goal }'
}
echo "keyinfo $(git -C "$source" describe --always --dirty 2>/dev/null || echo "(not a git checkout)"), $rounds rounds, medians of per-round medians"
report "good-key run vs /bin/true" startup "at most 1.3"
report "append to a 1 GiB log vs a small one" append "1.0 within noise"
awk -v t="$(median "$work/never_reads.a")" \
  'BEGIN { printf "%-40s %8.2f ms = 500 ms + %.2f ms  (goal: at most 10 ms over)\n", "one word never reads", t, t - 500 }'
echo "peak resident memory of a good-key run: $peak_kb KiB (largest of 20 runs)"
