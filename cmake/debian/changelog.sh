#!/bin/sh
# changelog.sh CHANGELOG.md PACKAGE "NAME <ADDRESS>" OUTPUT.gz
# The Debian changelog of one package, made from the project's CHANGELOG.md:
# an entry per released section ("## x.y.z — YYYY-MM-DD"), newest first, its
# bullets as the entry's items, stamped at noon UTC of the release day.
# Unreleased notes belong to no package. Compressed as Debian wants (gzip -9n).
set -eu
input=$1 package=$2 maintainer=$3 output=$4
tmp="$output.tmp.$$"
trap 'rm -f "$tmp" "$tmp.gz"' EXIT
awk -v pkg="$package" -v who="$maintainer" '
function flush() { if (item != "") { wrap(item); item = "" } }
function wrap(text,    n, words, i, line) {
    n = split(text, words, " "); line = "  *"
    for (i = 1; i <= n; i++) {
        if (length(line " " words[i]) > 79 && line != "  *" && line != "   ") { print line; line = "   " }
        line = line " " words[i]
    }
    print line
}
function close_entry() { flush(); if (open) { print ""; print " -- " who "  " date; print "" } open = 0 }
/^## [0-9]+\.[0-9]+\.[0-9]+ / {
    close_entry()
    if (match($0, /[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]/) == 0) { print FILENAME ": no date in " $0 > "/dev/stderr"; exit 1 }
    day = substr($0, RSTART, RLENGTH)
    cmd = "date -u -R -d \"" day " 12:00:00\""; cmd | getline date; close(cmd)
    print pkg " (" $2 ") unstable; urgency=medium"; print ""; open = 1; found = 1; next
}
/^## / { close_entry(); next }
open && /^- / { flush(); item = substr($0, 3); next }
open && /^  +[^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
END { close_entry(); if (!found) { print FILENAME ": no released section (## x.y.z — YYYY-MM-DD)" > "/dev/stderr"; exit 1 } }
' "$input" > "$tmp"
gzip -9n -c "$tmp" > "$tmp.gz"
mv "$tmp.gz" "$output"
