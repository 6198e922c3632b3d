#!/usr/bin/env bash
# Runs a command pinned to one CPU, the last this shell may use, so that a
# benchmark's rows are not moved between cores; without taskset it runs as is.
#
#   scripts/pinned.sh COMMAND [ARG...]
set -euo pipefail
if [ $# -eq 0 ] || [ "$1" = --help ] || [ "$1" = -h ]; then
  sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
  [ $# -eq 0 ] && exit 2
  exit 0
fi
if command -v taskset > /dev/null 2>&1; then
  cpu=$(taskset -pc $$ 2> /dev/null | sed 's/.*: *//; s/.*[,-]//')
  if [ -n "$cpu" ]; then exec taskset -c "$cpu" "$@"; fi
fi
exec "$@"
