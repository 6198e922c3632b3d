#!/usr/bin/env bash
# lintian-packages.sh FOLDER: lintian on every package `make package` wrote
# there. Fails on any error, and on any warning not listed in
# scripts/lintian-accepted.txt (each listed with its reason). Exit 77 when
# there is nothing to check (lintian not installed, or no package built).
set -euo pipefail
folder=${1:?usage: lintian-packages.sh FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v lintian > /dev/null; then
  echo "lintian-packages: skipped: lintian not installed (apt-get install lintian)"
  exit 77
fi
shopt -s nullglob
debs=("$folder"/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "lintian-packages: skipped: no .deb in $folder (make package builds them)"; exit 77; }
accepted=$(awk '!/^#/ && NF {print $1}' "$here/lintian-accepted.txt" | paste -sd, -)
suppress=()
[ -n "$accepted" ] && suppress=(--suppress-tags "$accepted")
status=0
for deb in "${debs[@]}"; do
  # --suppress-tags for what is accepted; errors and warnings left fail.
  out=$(lintian --tag-display-limit 0 "${suppress[@]}" "$deb" 2>&1 || true)
  bad=$(printf '%s\n' "$out" | grep -E '^[EW]: ' || true)
  if [ -n "$bad" ]; then
    printf '%s\n' "$bad" >&2
    status=1
  else
    echo "lintian-packages: $(basename "$deb"): no errors, no warnings but the accepted ones"
  fi
done
exit $status
