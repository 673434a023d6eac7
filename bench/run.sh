#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Times the release keyinfo as a whole process, in ROUNDS rounds (default
# 20); each round runs both commands of every pair in turn, so that both
# sides of a ratio see the same machine. Prints medians and ratios against
# the goals.
# Usage: bash bench/run.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-20}"
source="$PWD"

bash scripts/install-deps.sh hyperfine time strace linux-perf >/dev/null
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j2 --target keyinfo >/dev/null
keyinfo="$source/build-bench/keyinfo"

work="$(mktemp -d)"
mkdir "$work/run" "$work/small" "$work/huge" "$work/hugeline" "$work/seed"
# Durable entries: on the checkout's disk, and on a tmpfs, where fdatasync
# costs next to nothing.
disk="$(mktemp -d -p "$source/build-bench")"
memory="$(mktemp -d -p /dev/shm)"
trap 'rm -rf "$work" "$disk" "$memory"' EXIT
# The floor for a C++ program linked as keyinfo is: a static-pie hello world.
hello="$work/hello"
printf '#include <iostream>\nint main() { std::cout << "hello" << std::endl; }\n' |
  c++ -x c++ -O2 -static-pie -Wl,-z,pack-relative-relocs -o "$hello" -
# Real entries, written by keyinfo itself.
for _ in 1 2 3; do
  (cd "$work/seed" && KEYINFO_KEY="$source/examples/end_date_not_a_date.key" "$keyinfo" >/dev/null 2>&1)
done
cp "$work/seed/kvt_log" "$work/small/kvt_log"
truncate -s 1G "$work/huge/kvt_log"   # sparse: a gigabyte of holes, then the real entries
cat "$work/seed/kvt_log" >> "$work/huge/kvt_log"
# The real entries, then a last line of a gigabyte of NUL bytes without an LF
# (sparse), which every run must cross; each run is timed on the file as it
# was before the run before it appended.
cp "$work/seed/kvt_log" "$work/hugeline/kvt_log"
truncate -s +1G "$work/hugeline/kvt_log"
hugeline_size="$(stat -c %s "$work/hugeline/kvt_log")"
# One entry as keyinfo writes it, for dd to append as the floor: the same
# bytes, one write, one fdatasync.
awk 'NR <= 7' "$work/seed/kvt_log" >"$work/entry"
append_floor="dd if=$work/entry of=kvt_log oflag=append conv=notrunc,fdatasync status=none"
append_unsynced="dd if=$work/entry of=kvt_log oflag=append conv=notrunc status=none"

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Runs COMMAND RUNS times with hyperfine, in FOLDER with KEYINFO_KEY=KEY,
# and appends its median (ms) to $work/NAME. Nothing but keyinfo itself
# (or /bin/true) is timed: no shell, no env. Further arguments go to
# hyperfine (a --prepare command, say). The median is read from the end of
# the CSV line, as a command may hold a comma.
block() {  # name, folder, key, runs, command, [hyperfine arguments]
  local name="$1" folder="$2" key="$3" runs="$4" command="$5"
  shift 5
  (cd "$folder" && KEYINFO_KEY="$key" hyperfine -N --warmup 2 --runs "$runs" "$@" \
     --export-csv "$work/block.csv" "$command" >/dev/null 2>&1)
  awk -F, 'NR == 2 { print $(NF - 4) * 1000 }' "$work/block.csv" >> "$work/$name"
}

demo="$source/examples/demo.key"
bad_date="$source/examples/end_date_not_a_date.key"
for ((i = 1; i <= rounds; i++)); do
  block startup.a "$work/run" "$demo" 20 "$keyinfo"
  block startup.b "$work/run" "$demo" 20 /bin/true
  block hello.a "$work/run" "$demo" 20 "$hello"
  block append.a "$work/huge" "$bad_date" 20 "$keyinfo"
  block append.b "$work/small" "$bad_date" 20 "$keyinfo"
  block hugeline.a "$work/hugeline" "$bad_date" 5 "$keyinfo" --prepare "truncate -s $hugeline_size kvt_log"
  block disk.a "$disk" "$bad_date" 20 "$keyinfo"
  block disk.b "$disk" "$bad_date" 20 "$append_floor"
  block flush.a "$disk" "$bad_date" 20 "$append_floor"
  block flush.b "$disk" "$bad_date" 20 "$append_unsynced"
  block memory.a "$memory" "$bad_date" 20 "$keyinfo"
  block memory.b "$memory" "$bad_date" 20 "$append_floor"
done
cp "$work/append.b" "$work/logging.a"
cp "$work/startup.a" "$work/logging.b"
cp "$work/append.b" "$work/hugeline.b"
cp "$work/startup.b" "$work/hello.b"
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
report "good-key run vs /bin/true" startup "at most 1.2"
report "static-pie C++ hello world vs /bin/true" hello "(the floor)"
report "run that logs one entry vs a good-key run" logging "at most 1.2"
report "append to a 1 GiB log vs a small one" append "1.0 within noise"
difference() {  # label, pair, goal
  awk -v label="$1" -v a="$(median "$work/$2.a")" -v b="$(median "$work/$2.b")" -v goal="$3" \
    'BEGIN { printf "%-40s %8.2f ms vs %8.2f ms  %+.2f ms  (goal: %s)\n", label, a, b, a - b, goal }'
}
disk_type="$(findmnt -no FSTYPE -T "$disk")"
difference "durable entry on $disk_type vs dd fdatasync" disk "(recorded: keyinfo's run over the floor)"
difference "durable entry on tmpfs vs dd fdatasync" memory "(recorded: keyinfo's run over the floor)"
difference "dd append on $disk_type: fdatasync vs none" flush "(recorded: what the flush costs)"
difference "last line 1 GiB without LF vs small log" hugeline "at most 1 s more"
reads="$(cd "$work/small" && KEYINFO_KEY="$bad_date" strace -P kvt_log -e trace=pread64 -o "$work/preads" "$keyinfo" >/dev/null 2>&1;
         grep -c '^pread64' "$work/preads")"
echo "reads of the log in a run that logs one entry: $reads (the walk's, which also sees whether the log ends inside a line; goal: at most 2)"
awk -v t="$(median "$work/never_reads.a")" \
  'BEGIN { printf "%-40s %8.2f ms = 500 ms + %.2f ms  (goal: at most 10 ms over)\n", "one word never reads", t, t - 500 }'
echo "peak resident memory of a good-key run: $peak_kb KiB (largest of 20 runs)"
faults() {  # folder, key, command: the page faults of one run (the mean of 200)
  (cd "$1" && KEYINFO_KEY="$2" perf stat -x, -e page-faults -r 200 -o "$work/perf" "$3" >/dev/null 2>&1)
  awk -F, '/page-faults/ { printf "%.0f", $1 }' "$work/perf"
}
echo "page faults: /bin/true $(faults "$work/run" "$demo" /bin/true), hello world $(faults "$work/run" "$demo" "$hello"), good-key run $(faults "$work/run" "$demo" "$keyinfo"), run that logs one entry $(faults "$work/small" "$bad_date" "$keyinfo")"
