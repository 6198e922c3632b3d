#!/usr/bin/env bash
# The e2e_tune tests: flamer-tune's page in headless Chromium.
#   run.sh PROGRAM PLUGIN START_SETTINGS WORK_DIR [TEST_SCRIPT]   (default tune_page.test.mjs)
# Exits 77 (skipped) with the reason when node, chromium or playwright-core is missing;
# `make test-e2e` installs playwright-core with npm ci.
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ne 4 ] && [ $# -ne 5 ]; then
  echo "usage: $0 PROGRAM PLUGIN START_SETTINGS WORK_DIR [TEST_SCRIPT]" >&2
  exit 2
fi
if ! command -v node > /dev/null; then
  echo "e2e_tune: skipped: node is not installed (scripts/install-deps.sh installs nodejs)"
  exit 77
fi
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "e2e_tune: skipped: chromium is not on PATH (scripts/install-deps.sh installs it)"
  exit 77
fi
if [ ! -f "$here/node_modules/playwright-core/package.json" ]; then
  echo "e2e_tune: skipped: playwright-core is not installed; run 'make test-e2e' or 'npm ci' in tests/e2e"
  exit 77
fi
rm -rf "$4" && mkdir -p "$4" || exit 1
exec node "$here/${5:-tune_page.test.mjs}" --program "$1" --plugin "$2" --start "$3" --work "$4" --chromium "$browser" \
  ${TUNE_SCREENSHOT:+--screenshot "$TUNE_SCREENSHOT"}
