#!/usr/bin/env bash
# The benchmark's Markdown table and scripts/bench-table.sh, which puts it into
# a document between its markers and leaves the document whole when it cannot.
#
#   tests/scripts/bench_table.sh FLAMER_BENCH SOURCE_DIR
set -euo pipefail
bench=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A short run of two rows: the table has its header and both rows, the
# anchored one with its ratio and verdict.
"$bench" --benchmark_filter='^rsqrt/' --benchmark_min_time=0.001 --table_markdown="$work/table.md" > /dev/null
grep -qxF '| row | ns/item | anchor | anchor ns/item | ratio (paired) | target |' "$work/table.md" || fail "no header"
grep -qE '^\| `rsqrt/fast` \| [0-9.]+ \| `rsqrt/libm` \| [0-9.]+ \| [0-9.]+x \([0-9.]+x\) \| ≤ 0.5x (met|missed) \|$' \
  "$work/table.md" || fail "no rsqrt/fast row: $(cat "$work/table.md")"
grep -qE '^\| `rsqrt/libm` \| [0-9.]+ \|' "$work/table.md" || fail "no rsqrt/libm row"
[ ! -e "$work/table.md.tmp" ] || fail "temporary table left behind"
# A table that cannot be written is an error naming the path.
if "$bench" --benchmark_filter='^rsqrt/libm' --benchmark_min_time=0.001 --table_markdown="$work/no/such/t.md" \
     > /dev/null 2> "$work/err"; then fail "unwritable table reported as success"; fi
grep -q "$work/no/such/t.md" "$work/err" || fail "error does not name the path"
# The flag without a path is a usage error, not a run that writes nothing.
for flag in --table_markdown= --table_markdown; do
  set +e
  "$bench" --benchmark_filter='^rsqrt/libm' "$flag" > /dev/null 2> "$work/err"
  status=$?
  set -e
  [ "$status" = 2 ] || fail "$flag: exit $status, not a usage error"
  grep -q "needs a path" "$work/err" || fail "$flag: no reason given"
done

printf 'title\n<!-- bench table: begin -->\nold 1\nold 2\n<!-- bench table: end -->\nafter\n' > "$work/doc.md"
"$src/scripts/bench-table.sh" "$work/table.md" "$work/doc.md" > /dev/null
head -n 2 "$work/doc.md" | diff - <(printf 'title\n<!-- bench table: begin -->\n') > /dev/null || fail "head changed"
tail -n 2 "$work/doc.md" | diff - <(printf '<!-- bench table: end -->\nafter\n') > /dev/null || fail "tail changed"
! grep -q '^old' "$work/doc.md" || fail "old table kept"
grep -qF "$(sed -n 3p "$work/table.md")" "$work/doc.md" || fail "new table missing"
grep -q '^Measured ' "$work/doc.md" || fail "no machine line"
# Run again: the block is replaced, not added to.
"$src/scripts/bench-table.sh" "$work/table.md" "$work/doc.md" > /dev/null
[ "$(grep -c '^| row |' "$work/doc.md")" = 1 ] || fail "a second run added a second table"

# Documents it must refuse, each left byte for byte as it was.
printf 'a\n<!-- bench table: begin -->\nx\n' > "$work/no-end.md"
printf '<!-- bench table: begin -->\n<!-- bench table: begin -->\n<!-- bench table: end -->\n' > "$work/two.md"
for doc in no-end two; do
  cp "$work/$doc.md" "$work/$doc.orig"
  if "$src/scripts/bench-table.sh" "$work/table.md" "$work/$doc.md" 2> "$work/err"; then fail "$doc accepted"; fi
  grep -q "$doc.md" "$work/err" || fail "$doc: error does not name the document"
  cmp -s "$work/$doc.md" "$work/$doc.orig" || fail "$doc: document changed"
done
if "$src/scripts/bench-table.sh" "$work/none.md" "$work/doc.md" 2> /dev/null; then fail "missing table accepted"; fi
set +e
"$src/scripts/bench-table.sh" "$work/table.md" > /dev/null 2>&1
[ $? = 2 ] || fail "a missing argument is not a usage error"
set -e
[ -z "$(find "$work" -name '*.md.*' ! -name '*.orig')" ] || fail "temporary file left behind"
echo "bench table: ok"
