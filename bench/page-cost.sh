#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The page's cost in headless Chromium and Firefox ESR (bench/page_cost.mjs): CPU of the browser's
# processes during the title and the field beside a blank page's, and the bytes of a first
# visit, plain and as a host that compresses would send them (gzip -9 of every file).
# Usage: bench/page-cost.sh [ENGINE...]  (default: chromium firefox)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VESMAR_WEB_BUILD:-$root/build-web}"
"$root/scripts/build-web.sh" >/dev/null
cd "$root/tests/web"
if ! [ -d node_modules/puppeteer-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --cache "$build/npm-cache" >/dev/null
fi
engines=("$@")
[ ${#engines[@]} -gt 0 ] || engines=(chromium firefox)
for engine in "${engines[@]}"; do
  node "$root/bench/page_cost.mjs" --site "$build/site" --engine "$engine"
done
plain=0 packed=0
for f in "$build"/site/*; do
  plain=$((plain + $(stat -c %s "$f")))
  packed=$((packed + $(gzip -9c "$f" | wc -c)))
done
echo "The site folder: $plain bytes, $packed gzipped (vesmar.wasm $(gzip -9c "$build/site/vesmar.wasm" | wc -c), vesmar.js $(gzip -9c "$build/site/vesmar.js" | wc -c))"
echo "figure site_gzip_bytes $packed"
