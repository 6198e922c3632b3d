#!/usr/bin/env bash
# check-build-types.sh - builds a fresh clone of the committed tree with plain
# `cmake -DCMAKE_BUILD_TYPE=...` (no presets, no options), as a packager or a
# newcomer would, once per compiler and build type, and fails on any compiler
# warning: ZAR_WERROR is off there, so a warning would otherwise pass unseen.
#
# Too slow for `make test` (a whole build each); run it by hand before a release.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: scripts/check-build-types.sh [--jobs N] [--keep] [--compilers "g++ clang++"] [TYPE...]

Clones the committed tree (HEAD) into a temporary folder and builds it once per
compiler and build type (default: Release MinSizeRel; any of Release,
RelWithDebInfo, Debug, MinSizeRel). Prints one line per build with its time.
Exit 0 when every build succeeds without a warning, 1 otherwise, 2 on usage.
  --jobs N       parallel jobs per build (default 4)
  --keep         keep the clone and the build folders (their path is printed)
  --compilers L  the C++ compilers to build with (default "g++ clang++"); the C
                 compiler is the matching gcc or clang
EOF
}

jobs=4
keep=0
compilers="g++ clang++"
types=()
while [ $# -gt 0 ]; do
    case "$1" in
    --help | -h) usage; exit 0 ;;
    --jobs) [ $# -ge 2 ] || { usage >&2; exit 2; }; jobs="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --compilers) [ $# -ge 2 ] || { usage >&2; exit 2; }; compilers="$2"; shift 2 ;;
    Release | RelWithDebInfo | Debug | MinSizeRel) types+=("$1"); shift ;;
    *) echo "check-build-types.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
    esac
done
[ ${#types[@]} -gt 0 ] || types=(Release MinSizeRel)

source_tree="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/zarq-build-types.XXXXXX")"
if [ "$keep" = 0 ]; then
    trap 'rm -rf "$work"' EXIT
else
    echo "kept in $work"
fi

git clone --quiet --no-local "$source_tree" "$work/src"
generator=()
command -v ninja > /dev/null && generator=(-G Ninja)

failed=0
for cxx in $compilers; do
    if ! command -v "$cxx" > /dev/null; then
        echo "check-build-types.sh: $cxx: not installed" >&2
        failed=1
        continue
    fi
    case "$cxx" in
    clang++*) cc="${cxx/clang++/clang}" ;;
    g++*) cc="${cxx/g++/gcc}" ;;
    *) cc="" ;;
    esac
    for type in "${types[@]}"; do
        build="$work/build-$cxx-$type"
        log="$build.log"
        start=$(date +%s)
        status=ok
        if ! { cmake -S "$work/src" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="$type" \
                   -DCMAKE_CXX_COMPILER="$cxx" ${cc:+-DCMAKE_C_COMPILER="$cc"} &&
               cmake --build "$build" -j "$jobs"; } > "$log" 2>&1; then
            status="FAILED (see $log)"
            failed=1
        elif grep -q "warning:" "$log"; then
            status="$(grep -c "warning:" "$log") warnings (see $log)"
            failed=1
        fi
        end=$(date +%s)
        printf '%-10s %-15s %4ds  %s\n' "$cxx" "$type" $((end - start)) "$status"
        if [ "$status" != ok ]; then
            grep -m 5 -E "warning:|error:" "$log" >&2 || true
            keep=1
            trap - EXIT
        elif [ "$keep" = 0 ]; then
            rm -rf "$build" "$log"
        fi
    done
done
[ "$keep" = 0 ] || echo "logs and builds in $work"
exit "$failed"
