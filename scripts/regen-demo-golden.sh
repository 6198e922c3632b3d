#!/usr/bin/env bash
# Regenerates the golden values of the default demo run (seed, shipped settings,
# 640x360) in tests/host_demo_golden.cpp after a deliberate change to the flamer,
# the demo scene, data/flamer.txt, the renderer or the mixer and its sounds.
#
#   scripts/regen-demo-golden.sh [BUILD_DIR]     (default: build)
#
# Builds the demo and the golden suite in BUILD_DIR, runs the suite in print
# mode (ZAR_DEMO_GOLDEN_PRINT=1), writes the four values into the test source,
# then rebuilds and runs the suite once more to show that it passes. Look at
# BUILD_DIR/demo/flamer.png (make demo) before committing the new values.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
source_file=$root/tests/host_demo_golden.cpp

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "regen-demo-golden: $build: not a configured build folder (run make build, or give BUILD_DIR)" >&2
  exit 1
fi
cmake --build "$build" --target flamer_demo wp_flamer host_demo_golden
values=$(ZAR_DEMO_GOLDEN_PRINT=1 "$build/tests/host_demo_golden" \
           --gtest_filter=DemoGolden.DefaultRunMatchesTheCommittedValues | grep '^golden:' || true)
for key in table report picture soundtrack; do
  value=$(printf '%s\n' "$values" | awk -v k="golden:$key" '$1 == k { print $2 }')
  if ! [[ $value =~ ^0x[0-9a-f]{16}$ ]]; then
    echo "regen-demo-golden: the suite gave no $key value (did the demo run fail?)" >&2
    exit 1
  fi
  sed -i -E "s#0x[0-9a-f]{16}ull;( +)// golden:$key\$#${value}ull;\\1// golden:$key#" "$source_file"
  echo "golden:$key $value"
done
cmake --build "$build" --target host_demo_golden
"$build/tests/host_demo_golden"
