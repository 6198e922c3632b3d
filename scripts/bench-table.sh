#!/usr/bin/env bash
# Puts the Markdown table of a benchmark run into a document, in place of
# what stands between its two bench table markers, with the machine and date.
#
#   scripts/bench-table.sh TABLE.md DOCUMENT.md
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
if [ $# -ne 2 ]; then
  echo "usage: scripts/bench-table.sh TABLE.md DOCUMENT.md" >&2
  exit 2
fi
table=$1 doc=$2
begin='<!-- bench table: begin -->'
end='<!-- bench table: end -->'
[ -r "$table" ] || { echo "bench-table: $table: cannot read the table" >&2; exit 1; }
[ -r "$doc" ] || { echo "bench-table: $doc: cannot read the document" >&2; exit 1; }
if [ "$(grep -cxF "$begin" "$doc")" != 1 ] || [ "$(grep -cxF "$end" "$doc")" != 1 ]; then
  echo "bench-table: $doc: needs one line '$begin' and one line '$end'" >&2
  exit 1
fi
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2> /dev/null | head -n 1)
stamp="$(date -u +%Y-%m-%d), ${cpu:-an unnamed CPU}, $(nproc) cores, pinned to one"
tmp=$(mktemp "$doc.XXXXXX")
trap 'rm -f "$tmp"' EXIT
awk -v begin="$begin" -v end="$end" -v table="$table" -v stamp="$stamp" '
  $0 == begin { print; print ""; print "Measured " stamp ":"; print "";
                while ((getline line < table) > 0) print line; print ""; skip = 1; next }
  $0 == end { skip = 0 }
  !skip { print }
' "$doc" > "$tmp"
chmod --reference="$doc" "$tmp"
mv "$tmp" "$doc"
trap - EXIT
echo "bench-table: $doc: table replaced from $table"
