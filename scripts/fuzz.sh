#!/usr/bin/env bash
# Runs libFuzzer targets of a fuzz build side by side until interrupted, or for
# a number of seconds each, then prints each target's final statistics.
#
#   scripts/fuzz.sh [--build DIR] [--seconds N] [TARGET...]
#
# DIR defaults to build-fuzz (the fuzz preset's folder), N to 0 (no limit),
# the targets to every fuzz target. New inputs are kept in DIR/fuzz-corpus/TARGET,
# crashes in DIR/fuzz-crashes, each target's log in DIR/fuzz-TARGET.log.
# Exit status 1 when a target stopped on a finding, 2 on a usage error.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
seconds=0
targets=()
usage() { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case $1 in
    --build) [ $# -ge 2 ] || { echo "fuzz: --build needs a folder" >&2; exit 2; }; build=$2; shift 2 ;;
    --seconds) [ $# -ge 2 ] || { echo "fuzz: --seconds needs a number" >&2; exit 2; }; seconds=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
  echo "fuzz: --seconds $seconds: not a whole number of seconds" >&2
  exit 2
fi
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_settings fuzz_calls fuzz_http)

pids=()
ran=()
for t in "${targets[@]}"; do
  exe=$build/tests/fuzz/$t
  if [ ! -x "$exe" ]; then echo "fuzz: $t not built; skipped"; continue; fi
  mkdir -p "$build/fuzz-corpus/$t" "$build/fuzz-crashes"
  echo "fuzz: $t (log $build/fuzz-$t.log)"
  "$exe" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-crashes/$t-" \
    "$build/fuzz-corpus/$t" "$root/tests/fuzz/corpus/$t" > "$build/fuzz-$t.log" 2>&1 &
  pids+=($!)
  ran+=("$t")
done

status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for t in "${ran[@]}"; do
  grep -a -H -E "stat::number_of_executed_units|stat::average_exec_per_sec|ERROR|SUMMARY" "$build/fuzz-$t.log" || true
done
exit $status
