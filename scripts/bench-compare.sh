#!/usr/bin/env bash
# Compares the benchmark rows of two trees: each built in several code
# layouts, run alternately on one pinned CPU, a ratio per row and layout.
#
#   scripts/bench-compare.sh [options] BASE [HEAD]
#
# BASE and HEAD are git revisions, or source directories (HEAD defaults to
# this checkout's working tree). Options:
#   --rounds N       alternations of BASE and HEAD per layout (default 3)
#   --layouts LIST   comma-separated layouts (default: all of plain, f32, f64,
#                    l32, noplt; see below)
#   --filter REGEX   only the rows whose names match (Google Benchmark filter)
#   --gate PCT       a row fails when its geometric mean ratio over the
#                    layouts is above 1 + PCT/100 (default 5)
#   --work DIR       where the trees and builds go (default build/bench-compare)
#   --out FILE       also write the Markdown table to FILE
#   --prebuilt       BASE and HEAD are flamer_bench executables already built:
#                    nothing is built, and they run as they are (one layout)
#
# Why layouts: on this project's machines the same code moves by 10-40 % when
# a function or loop lands elsewhere (a new file linked in, a line added
# elsewhere). Each layout shifts code with one compiler flag, in both trees;
# a change that costs shows in every layout, a placement accident in one.
#   plain  the default build       f32  -falign-functions=32
#   f64    -falign-functions=64    l32  -falign-functions=32 -falign-loops=32
#   noplt  -fno-plt
#
# Exit status: 0 every row within the gate, 1 a row above it or a failed
# build or run, 2 a usage error.
set -euo pipefail

# The comment block above, up to the first line that is not a comment.
usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; }
fail() { echo "bench-compare: $*" >&2; exit 1; }
usage_error() { echo "bench-compare: $*" >&2; echo "try: $0 --help" >&2; exit 2; }

rounds=3 layouts=plain,f32,f64,l32,noplt filter=. gate=5 work= out= prebuilt=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --prebuilt) prebuilt=1; shift ;;
    --rounds|--layouts|--filter|--gate|--work|--out)
      [ $# -ge 2 ] || usage_error "$1 needs a value"
      case "$1" in
        --rounds) rounds=$2 ;; --layouts) layouts=$2 ;; --filter) filter=$2 ;;
        --gate) gate=$2 ;; --work) work=$2 ;; --out) out=$2 ;;
      esac
      shift 2 ;;
    -*) usage_error "unknown option $1" ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ "$prebuilt" = 1 ]; then
  [ ${#args[@]} -eq 2 ] || usage_error "--prebuilt needs both BASE and HEAD executables"
  for b in "${args[@]}"; do [ -x "$b" ] && [ -f "$b" ] || usage_error "'$b' is not an executable"; done
else
  [ ${#args[@]} -ge 1 ] && [ ${#args[@]} -le 2 ] || usage_error "give BASE and, optionally, HEAD"
fi
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || usage_error "--rounds must be a positive whole number, not '$rounds'"
[[ "$gate" =~ ^[0-9]+([.][0-9]+)?$ ]] || usage_error "--gate must be a percentage, not '$gate'"

root=$(cd "$(dirname "$0")/.." && pwd)
work=${work:-$root/build/bench-compare}
base=${args[0]}
head=${args[1]:-$root}

layout_flags() {
  case "$1" in
    plain) echo "" ;;
    f32) echo "-falign-functions=32" ;;
    f64) echo "-falign-functions=64" ;;
    l32) echo "-falign-functions=32 -falign-loops=32" ;;
    noplt) echo "-fno-plt" ;;
    *) return 1 ;;
  esac
}
[ "$prebuilt" = 1 ] && layouts=built
IFS=, read -r -a layout_list <<< "$layouts"
if [ "$prebuilt" = 0 ]; then
  for l in "${layout_list[@]}"; do layout_flags "$l" > /dev/null || usage_error "unknown layout '$l'"; done
fi

# A tree's sources: a directory as it is, a revision exported once.
sources_of() {
  local what=$1 name=$2
  if [ -f "$what/CMakeLists.txt" ]; then (cd "$what" && pwd); return; fi
  local rev
  rev=$(git -C "$root" rev-parse --verify --quiet "$what^{commit}") || usage_error "'$what' is neither a source directory nor a revision of $root"
  local dir=$work/src-$name-${rev:0:12}
  if [ ! -f "$dir/CMakeLists.txt" ]; then
    rm -rf "$dir.part" && mkdir -p "$dir.part"
    git -C "$root" archive "$rev" | tar -x -C "$dir.part"
    mv "$dir.part" "$dir"
  fi
  echo "$dir"
}

build_one() {
  local src=$1 dir=$2 flags=$3 log=$2.log
  mkdir -p "$dir"
  echo "  building $dir" >&2
  if ! { cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAR_TEST_CODE_OPTIONS=-g1 \
           -DZAR_BUILD_IRRLICHT=OFF "-DCMAKE_CXX_FLAGS=$flags" &&
         cmake --build "$dir" --target flamer_bench -j "$(nproc)"; } > "$log" 2>&1; then
    tail -20 "$log" >&2
    fail "the build in $dir failed (whole log: $log)"
  fi
}

mkdir -p "$work"
declare -A bench_of
if [ "$prebuilt" = 1 ]; then
  bench_of[base-built]=$(realpath "$base")
  bench_of[head-built]=$(realpath "$head")
else
  base_src=$(sources_of "$base" base)
  head_src=$(sources_of "$head" head)
  echo "base: $base_src" >&2
  echo "head: $head_src" >&2
  for l in "${layout_list[@]}"; do
    build_one "$base_src" "$work/base-$l" "$(layout_flags "$l")"
    build_one "$head_src" "$work/head-$l" "$(layout_flags "$l")"
    bench_of[base-$l]=$work/base-$l/bench/flamer_bench
    bench_of[head-$l]=$work/head-$l/bench/flamer_bench
  done
fi

# The CPU: the last this shell may use, as make bench takes it.
cpu=$(taskset -pc $$ 2> /dev/null | sed 's/.*: *//; s/.*[,-]//') || cpu=
pin() { if [ -n "$cpu" ]; then taskset -c "$cpu" "$@"; else "$@"; fi; }

results=$work/results
rm -rf "$results" && mkdir -p "$results"
total=$((rounds * ${#layout_list[@]} * 2)) done_runs=0
for r in $(seq 1 "$rounds"); do
  for l in "${layout_list[@]}"; do
    # Odd rounds run BASE first, even rounds HEAD first: neither always
    # inherits the other's warm caches or clock.
    order="base head"; [ $((r % 2)) -eq 0 ] && order="head base"
    for side in $order; do
      done_runs=$((done_runs + 1))
      echo "  run $done_runs/$total: $side, layout $l, round $r" >&2
      pin "${bench_of[$side-$l]}" --benchmark_filter="$filter" --benchmark_min_time=0.2 \
        --benchmark_out="$results/$side-$l-$r.json" --benchmark_out_format=json > "$results/$side-$l-$r.log" 2>&1 ||
        fail "the run of ${bench_of[$side-$l]} failed (see $results/$side-$l-$r.log)"
    done
  done
done

# Every run's rows: name, side, layout, ns per item, paired ratio (or -).
# Google Benchmark's JSON writes one key a line; its CSV refuses rows with
# different counters.
for f in "$results"/*.json; do
  tag=$(basename "$f" .json)
  side=${tag%%-*} rest=${tag#*-} layout=${rest%-*}
  awk -v side="$side" -v layout="$layout" '
    function value(line) { sub(/^[^:]*: */, "", line); sub(/,$/, "", line); gsub(/"/, "", line); return line }
    /^ *"name": / { name = value($0); ips = 0; paired = "-" }
    /^ *"items_per_second": / { ips = value($0) + 0 }
    /^ *"paired": / { paired = value($0) + 0 }
    /^ *}/ && name != "" { if (ips > 0) print name, side, layout, 1e9 / ips, paired; name = "" }' "$f"
done > "$results/all.txt"

table=$(awk -v gate="$gate" -v layouts="$layouts" '
  function median(key,   n, i, j, t, v) {
    n = count[key]; for (i = 1; i <= n; ++i) v[i] = vals[key, i]
    for (i = 2; i <= n; ++i) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; --j) v[j + 1] = v[j]; v[j + 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  {
    key = $1 SUBSEP $2 SUBSEP $3; vals[key, ++count[key]] = $4
    if ($5 != "-") { pkey = "p" SUBSEP key; vals[pkey, ++count[pkey]] = $5 }
    if (!($1 in seen)) { seen[$1] = 1; order[++rows] = $1 }
  }
  END {
    nl = split(layouts, L, ",")
    head = "| row | base ns/item | head ns/item |"; rule = "|---|---:|---:|"
    for (i = 1; i <= nl; ++i) { head = head " " L[i] " |"; rule = rule "---:|" }
    print head " mean | paired mean | within " gate " % |"; print rule "---:|---:|---|"
    bad = 0
    for (r = 1; r <= rows; ++r) {
      name = order[r]; line = ""; logsum = 0; k = 0; bsum = 0; hsum = 0; plogsum = 0; pk = 0
      for (i = 1; i <= nl; ++i) {
        b = name SUBSEP "base" SUBSEP L[i]; h = name SUBSEP "head" SUBSEP L[i]
        if (!count[b] || !count[h]) { line = line " |"; continue }
        mb = median(b); mh = median(h); ratio = mh / mb
        line = line sprintf(" %.3f |", ratio); logsum += log(ratio); ++k; bsum += mb; hsum += mh
        if (count["p" SUBSEP b] && count["p" SUBSEP h]) {
          pb = median("p" SUBSEP b); ph = median("p" SUBSEP h)
          if (pb > 0 && ph > 0) { plogsum += log(ph / pb); ++pk }
        }
      }
      if (!k) continue
      mean = exp(logsum / k); ok = mean <= 1 + gate / 100
      if (!ok) bad = 1
      paired = pk ? sprintf("%.3f", exp(plogsum / pk)) : ""
      printf "| `%s` | %.3f | %.3f |%s %.3f | %s | %s |\n", name, bsum / k, hsum / k, line, mean, paired, ok ? "yes" : "**no**"
    }
    exit bad
  }' "$results/all.txt") && status=0 || status=1

echo
echo "Ratios of ns/item, head against base: medians of $rounds runs per layout, pinned to CPU ${cpu:-any};"
echo "mean: their geometric mean over the layouts, which the gate checks; paired mean: the same of the"
echo "rows' paired ratios (row against its anchor in one process), where a row has one; ns/item: the layouts' means."
echo
echo "$table"
if [ -n "$out" ]; then
  printf '%s\n' "$table" > "$out.tmp" && mv "$out.tmp" "$out"
fi
exit $status
