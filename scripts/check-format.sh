#!/usr/bin/env bash
# check-format.sh - the files .clang-format-files lists are formatted as
# .clang-format says (clang-format --dry-run -Werror). The format was chosen to
# match the code as it stands, so the list holds the files that already agree;
# a file joins it once it is formatted, never by a mass reformat.
set -uo pipefail

usage() {
    cat <<'EOF_USAGE'
usage: scripts/check-format.sh [--list-clean]

Runs clang-format --dry-run -Werror on every file listed in .clang-format-files.
  --list-clean  print instead the tracked C and C++ files that are formatted now
                (candidates for the list)
Exit 0 when every listed file is formatted, 1 otherwise, 2 on usage, 77 when
clang-format is not installed. CLANG_FORMAT names another clang-format.
EOF_USAGE
}

mode=check
case "${1:-}" in
"") ;;
--help | -h) usage; exit 0 ;;
--list-clean) mode=list ;;
*) echo "check-format.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
esac
[ $# -le 1 ] || { usage >&2; exit 2; }

tool="${CLANG_FORMAT:-clang-format}"
if ! command -v "$tool" > /dev/null; then
    echo "check-format.sh: $tool not found" >&2
    exit 77
fi
cd "$(dirname "$0")/.." || exit 1

if [ "$mode" = list ]; then
    git ls-files '*.c' '*.cpp' '*.h' | while read -r file; do
        "$tool" --dry-run -Werror "$file" > /dev/null 2>&1 && echo "$file"
    done
    exit 0
fi

list=.clang-format-files
[ -f "$list" ] || { echo "check-format.sh: $list: no such file" >&2; exit 1; }
failed=0
while read -r file; do
    case "$file" in "" | "#"*) continue ;; esac
    if [ ! -f "$file" ]; then
        echo "check-format.sh: $file: listed in $list but missing" >&2
        failed=1
    elif ! out="$("$tool" --dry-run -Werror "$file" 2>&1)"; then
        printf '%s\n' "$out" | head -n 12 >&2
        echo "check-format.sh: $file: not formatted as .clang-format says ($("$tool" --version))" >&2
        failed=1
    fi
done < "$list"
exit "$failed"
