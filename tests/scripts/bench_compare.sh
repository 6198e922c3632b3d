#!/usr/bin/env bash
# scripts/bench-compare.sh on two stand-in benchmarks whose rows it knows: the
# ratios, the gate's verdict and exit status, the table file, the errors.
#
#   tests/scripts/bench_compare.sh SOURCE_DIR
set -euo pipefail
src=$1
compare=$src/scripts/bench-compare.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A stand-in for flamer_bench: writes Google Benchmark's JSON, context and
# all, with the ns/item it is made with, to the file --benchmark_out names.
fake() {
  local path=$1 fast_ns=$2 slow_ns=$3
  cat > "$path" << EOF
#!/usr/bin/env bash
for a in "\$@"; do case "\$a" in --benchmark_out=*) out=\${a#--benchmark_out=} ;; esac; done
cat > "\$out" << JSON
{
  "context": {
    "date": "2027-01-01T00:00:00+00:00",
    "num_cpus": 1
  },
  "benchmarks": [
    {
      "name": "row/fast",
      "iterations": 10,
      "items_per_second": \$(awk 'BEGIN { print 1e9 / $fast_ns }'),
      "items": 1.0000000000000000e+00,
      "paired": \$(awk 'BEGIN { print $slow_ns / 4 }')
    },
    {
      "name": "row/slow",
      "iterations": 10,
      "items_per_second": \$(awk 'BEGIN { print 1e9 / $slow_ns }')
    },
    {
      "name": "row/no_items",
      "iterations": 10,
      "hit_share": 0.5
    }
  ]
}
JSON
EOF
  chmod +x "$path"
}
fake "$work/base" 2.0 10.0
fake "$work/head" 2.0 11.0 # row/slow 10 % slower
printf '#!/bin/sh\necho broken >&2\nexit 3\n' > "$work/broken" && chmod +x "$work/broken"

run() { "$compare" --prebuilt --work "$work/w" "$@"; }

# Within a 15 % gate both rows pass; the row without items is left out.
run --rounds 2 --gate 15 --out "$work/table.md" "$work/base" "$work/head" > "$work/out" 2> /dev/null ||
  fail "15 % gate: exit $?, expected 0"
grep -qE '^\| `row/fast` \| 2\.000 \| 2\.000 \| 1\.000 \| 1\.000 \| 1\.100 \| yes \|$' "$work/table.md" || fail "row/fast: $(cat "$work/table.md")"
grep -qE '^\| `row/slow` \| 10\.000 \| 11\.000 \| 1\.100 \| 1\.100 \|  \| yes \|$' "$work/table.md" || fail "row/slow"
! grep -q no_items "$work/table.md" || fail "a row without items per second was compared"
grep -qF '| row/fast' "$work/out" && fail "table in stdout lost its backticks"
grep -qF '`row/slow`' "$work/out" || fail "the table is not printed"
[ ! -e "$work/table.md.tmp" ] || fail "temporary table left behind"

# Within 5 % the slower row fails the gate: exit 1, the row marked.
set +e
run --rounds 1 "$work/base" "$work/head" > "$work/out" 2> /dev/null
status=$?
set -e
[ "$status" = 1 ] || fail "5 % gate: exit $status, expected 1"
grep -qE '^\| `row/slow` .*\| \*\*no\*\* \|$' "$work/out" || fail "row/slow not marked: $(cat "$work/out")"

# A run that fails is an error naming the executable.
set +e
run --rounds 1 "$work/base" "$work/broken" > /dev/null 2> "$work/err"
status=$?
set -e
[ "$status" = 1 ] || fail "broken run: exit $status, expected 1"
grep -q "$work/broken" "$work/err" || fail "the error does not name the executable: $(cat "$work/err")"

# Usage: help is exit 0; wrong arguments are exit 2 with a reason.
"$compare" --help > "$work/help"
grep -q 'bench-compare.sh \[options\] BASE \[HEAD\]' "$work/help" || fail "--help has no usage line"
grep -q '^Exit status' "$work/help" || fail "--help stops before the exit status"
! grep -q 'set -e' "$work/help" || fail "--help prints code"
expect_usage_error() {
  set +e
  "$compare" "$@" > /dev/null 2> "$work/err"
  local status=$?
  set -e
  [ "$status" = 2 ] || fail "'$*': exit $status, expected 2"
  [ -s "$work/err" ] || fail "'$*': no reason given"
}
expect_usage_error
expect_usage_error --rounds 0 HEAD
expect_usage_error --gate much HEAD
expect_usage_error --layouts plain,sideways HEAD
expect_usage_error --no-such-option HEAD
expect_usage_error --prebuilt "$work/base"
expect_usage_error --prebuilt "$work/base" "$work/missing"
expect_usage_error --work "$work/w" --rounds 1 no-such-revision-anywhere
echo "bench-compare: ok"
