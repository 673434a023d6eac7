#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2027 keyinfo maintainers
# SPDX-License-Identifier: MIT
# The textfile collector (monitoring/textfile-collector.sh) against the real
# parts: its samples for every example key, for keys at the calendar's
# edges and for keys that cannot be opened, exactly, under dash and
# busybox's sh and awk; promtool check metrics on each output; the alert
# rules' own tests (promtool test rules); the service and the timer
# (systemd-analyze verify); and a real prometheus-node-exporter in a network
# namespace of the test's own (root only), whose /metrics, fetched over
# HTTP, carries the collector's samples as they were written.
# Usage: collector_test.sh KEYINFO SOURCE_DIR TOOLS_DIR
set -euo pipefail
keyinfo="$(realpath "$1")"
source_dir="$(realpath "$2")"
tools="$(realpath -m "$3")"
collector="$source_dir/monitoring/textfile-collector.sh"
examples="$source_dir/examples"
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

# A tool from the system, else from Debian's package as install-deps.sh
# unpacked it into TOOLS_DIR.
tool() { command -v "$1" 2>/dev/null || { [ -x "$tools/usr/bin/$1" ] && echo "$tools/usr/bin/$1"; } || true; }
promtool="$(tool promtool)"
exporter="$(tool prometheus-node-exporter)"
[ -n "$promtool" ] && [ -n "$exporter" ] ||
  skip "promtool and prometheus-node-exporter are not here (scripts/install-deps.sh --tests unpacks them into $tools)"
for needed in dash busybox systemd-analyze; do
  command -v "$needed" >/dev/null || skip "$needed is not installed"
done

# Root runs it all in a network namespace of its own, where the node
# exporter listens on a loopback no one else sees.
if [ -z "${KEYINFO_COLLECTOR_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  KEYINFO_COLLECTOR_NETNS=1 exec unshare --net bash "$0" "$@"
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
printf '0 0x0C2F\n14 1\n15 4\n32 1231\n33 10000\n40 0xAB\n41 0xC3\n52 101\n53 1400\n' >edges.key
printf '14 1\n15 4\n32 229\n33 2016\n52 1231\n53 1399\n' >leap.key

# The samples each key gives (the collection's time aside), a line each.
samples() {  # key
  case "$1" in
    demo.key | version_fails_twice.key)
      echo 'keyinfo_key_opened 1'
      echo 'keyinfo_key_read_complete 1'
      echo 'keyinfo_key_info{diagnostic_code="00AB00C3",key_id="0C2F",key_version="1.4"} 1'
      echo 'keyinfo_key_end_date_seconds 1459382400'
      echo 'keyinfo_key_diagnostic_date_seconds 1435968000'
      echo 'keyinfo_product_version_info{version="2.2"} 1'
      echo 'keyinfo_exit_status 0' ;;
    end_date_not_a_date.key)
      echo 'keyinfo_key_opened 1'
      echo 'keyinfo_key_read_complete 0'
      echo 'keyinfo_key_read_failure_info{message="Failed to query end date."} 1'
      echo 'keyinfo_key_info{key_version="1.4"} 1'
      echo 'keyinfo_product_version_info{version="2.2"} 1'
      echo 'keyinfo_exit_status 0' ;;
    edges.key)  # 31 December 10000, a leap year, and 1 January 1400
      echo 'keyinfo_key_opened 1'
      echo 'keyinfo_key_read_complete 1'
      echo 'keyinfo_key_info{diagnostic_code="00AB00C3",key_id="0C2F",key_version="1.4"} 1'
      echo 'keyinfo_key_end_date_seconds 253433836800'
      echo 'keyinfo_key_diagnostic_date_seconds -17987443200'
      echo 'keyinfo_product_version_info{version="2.2"} 1'
      echo 'keyinfo_exit_status 0' ;;
    leap.key)  # 29 February 2016, then a diagnostic date of 1399
      echo 'keyinfo_key_opened 1'
      echo 'keyinfo_key_read_complete 0'
      echo 'keyinfo_key_read_failure_info{message="Failed to query diagnostic date."} 1'
      echo 'keyinfo_key_info{key_version="1.4"} 1'
      echo 'keyinfo_key_end_date_seconds 1456704000'
      echo 'keyinfo_product_version_info{version="2.2"} 1'
      echo 'keyinfo_exit_status 0' ;;
    none)
      echo 'keyinfo_key_opened 0'
      echo 'keyinfo_key_read_complete 0'
      echo 'keyinfo_key_read_failure_info{message="Failed to open dongle: KEYINFO_KEY is not set."} 1'
      echo 'keyinfo_product_version_info{version="2.2"} 1'
      echo 'keyinfo_exit_status 1' ;;
    missing)
      echo 'keyinfo_key_opened 0'
      echo 'keyinfo_key_read_complete 0'
      echo 'keyinfo_key_read_failure_info{message="Failed to open dongle: /nonexistent.key: no such file."} 1'
      echo 'keyinfo_product_version_info{version="2.2"} 1'
      echo 'keyinfo_exit_status 1' ;;
    quoted)  # keyinfo shows the backslash as \\; the text format escapes both, and the quote
      echo 'keyinfo_key_opened 0'
      echo 'keyinfo_key_read_complete 0'
      echo 'keyinfo_key_read_failure_info{message="Failed to open dongle: /missing/a\"b\\\\c.key: no such file."} 1'
      echo 'keyinfo_product_version_info{version="2.2"} 1'
      echo 'keyinfo_exit_status 1' ;;
  esac
}

# Runs the collector on KEY under SHELL with AWK first on PATH, into FILE.
collect() {  # key, shell, awk, file
  local key="$1" shell="$2" awk="$3" file="$4" path="$examples/$1"
  mkdir -p "$scratch/awk-$awk"
  if [ "$awk" = busybox ]; then ln -sf "$(command -v busybox)" "$scratch/awk-$awk/awk"; else ln -sf "$(command -v "$awk")" "$scratch/awk-$awk/awk"; fi
  [ -f "$path" ] || path="$scratch/$key"
  case "$key" in
    none) env -u KEYINFO_KEY KEYINFO="$keyinfo" PATH="$scratch/awk-$awk:$PATH" $shell "$collector" >"$file" ;;
    quoted) KEYINFO_KEY='/missing/a"b\c.key' KEYINFO="$keyinfo" PATH="$scratch/awk-$awk:$PATH" $shell "$collector" >"$file" ;;
    *) KEYINFO_KEY="$path" KEYINFO="$keyinfo" PATH="$scratch/awk-$awk:$PATH" $shell "$collector" >"$file" ;;
  esac
}

cases=(demo.key version_fails_twice.key end_date_not_a_date.key edges.key leap.key none quoted)
for key in "${cases[@]}"; do
  for run in "dash mawk" "busybox-sh busybox"; do
    shell="${run% *}" awk="${run#* }"
    [ "$shell" = busybox-sh ] && shell="busybox sh"
    [ "$awk" != mawk ] || command -v mawk >/dev/null || awk=awk
    before="$(date +%s)"
    collect "$key" "$shell" "$awk" out.prom
    after="$(date +%s)"
    grep -v '^#' out.prom | grep -v '^keyinfo_collection_timestamp_seconds ' >got || true
    samples "$key" >expected
    diff -u expected got || fail "$key, under $shell and $awk: the samples above"
    collected="$(awk '/^keyinfo_collection_timestamp_seconds / { print $2 }' out.prom)"
    [ -n "$collected" ] && [ "$collected" -ge "$before" ] && [ "$collected" -le "$after" ] ||
      fail "$key: collected at $collected, not between $before and $after"
    lint="$("$promtool" check metrics <out.prom 2>&1)" || fail "$key: promtool check metrics: $lint"
    [ -z "$lint" ] || fail "$key: promtool check metrics says: $lint"
  done
done
echo "the collector's samples: ${#cases[@]} keys, under dash and mawk and under busybox, promtool content"

(cd "$source_dir/monitoring" && "$promtool" check rules keyinfo.rules.yml >/dev/null &&
  "$promtool" test rules keyinfo.rules.test.yml) || fail "promtool test rules"

mkdir units
cp "$source_dir/debian/keyinfo.prometheus-node-exporter-keyinfo.service" units/prometheus-node-exporter-keyinfo.service
cp "$source_dir/debian/keyinfo.prometheus-node-exporter-keyinfo.timer" units/prometheus-node-exporter-keyinfo.timer
verified="$(systemd-analyze verify units/prometheus-node-exporter-keyinfo.service \
  units/prometheus-node-exporter-keyinfo.timer 2>&1)" || fail "systemd-analyze verify: $verified"
[ -z "$verified" ] || fail "systemd-analyze verify says: $verified"
echo "the rules' tests and the units: pass"

# The node exporter, on the loopback of this test's network namespace.
[ -n "${KEYINFO_COLLECTOR_NETNS:-}" ] || skip "a network namespace for the node exporter needs root"
ip link set lo up 2>/dev/null || busybox ip link set lo up
mkdir textfiles
"$exporter" --collector.disable-defaults --collector.textfile --collector.textfile.directory="$scratch/textfiles" \
  --web.listen-address=127.0.0.1:9100 >exporter.log 2>&1 &
exporter_pid=$!
trap 'kill "$exporter_pid" 2>/dev/null; wait "$exporter_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
# GET /metrics over HTTP/1.0, by bash's own /dev/tcp, into ./metrics.
scrape() {
  timeout 5 bash -c 'exec 3<>/dev/tcp/127.0.0.1/9100 && printf "GET /metrics HTTP/1.0\r\n\r\n" >&3 && cat <&3' \
    >response 2>/dev/null && head -1 response | grep -q ' 200 ' && sed '1,/^\r$/d' response >metrics
}
for _ in $(seq 100); do scrape && break; sleep 0.1; done  # it listens within moments; 10 s at most
scrape || fail "the node exporter did not answer within 10 s: $(cat exporter.log)"
# The service's own command, its paths pointed here (quoted: the checkout's
# path may hold a space): it writes the file beside the node exporter's and
# renames it into place.
service_command="$(sed -n 's/^ExecStart=//p' units/prometheus-node-exporter-keyinfo.service)"
service_command="${service_command//\/var\/lib\/prometheus\/node-exporter/\"$scratch/textfiles\"}"
service_command="${service_command//\/usr\/share\/keyinfo\/textfile-collector.sh/\"$collector\"}"
mkdir state
for key in demo.key none; do
  key_path="$examples/$key"
  [ "$key" != none ] || key_path=/nonexistent.key
  (cd state && KEYINFO_KEY="$key_path" KEYINFO="$keyinfo" eval "$service_command") || fail "$key: the service's command failed"
  [ ! -e textfiles/keyinfo.prom.new ] || fail "$key: the service left keyinfo.prom.new"
  scrape || fail "$key: no scrape"
  # The node exporter writes values as Go does (1.4593824e+09): compared as numbers.
  numbers() { awk '{ $NF = sprintf("%.0f", $NF); print }' | sort; }
  grep '^keyinfo_' metrics | grep -v '^keyinfo_collection_timestamp_seconds ' | numbers >served
  samples "${key/none/missing}" | numbers >expected
  diff -u expected served || fail "$key: the node exporter served the samples above"
  grep -q '^node_textfile_scrape_error 0$' metrics || fail "$key: the node exporter could not read the file"
done
[ -s state/kvt_log ] || fail "the failing key's entry is not in the service's working folder"
echo "the node exporter served each key's samples, as the service's command wrote them"
