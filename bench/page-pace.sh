#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The page's pace, picture against sound and drift over a long run in headless Chromium (or
# Firefox: VESMAR_ENGINE=firefox), against the recorder's schedule of the same show
# (bench/page_pace.mjs). Real time: ten minutes by default.
# Usage: bench/page-pace.sh [MINUTES] [BUILD_DIR]  (default 10, build/figures)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-10}
build=${2:-$root/build/figures}
case $minutes in '' | *[!0-9]*) echo "page-pace: minutes must be a whole number, not '$minutes'" >&2; exit 2 ;; esac
"$root/scripts/build-web.sh" >/dev/null
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESMAR_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target vesmar-record >/dev/null
cd "$root/tests/web"
if ! [ -d node_modules/puppeteer-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --cache "${VESMAR_WEB_BUILD:-$root/build-web}/npm-cache" >/dev/null
fi
exec node "$root/bench/page_pace.mjs" --page "${VESMAR_WEB_BUILD:-$root/build-web}/site" \
  --record "$build/frontends/record/vesmar-record" --minutes "$minutes" --engine "${VESMAR_ENGINE:-chromium}"
