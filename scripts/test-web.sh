#!/usr/bin/env bash
# Builds the page and plays it in headless Chromium (tests/web): the title's banner and
# picture, a key in the growth, the end and a new start, and the page without its data file.
# Screenshots and figures land in tests/web/out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build-web.sh"
cd "$root/tests/web"
if ! [ -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  # The driver only: the browser is Debian's chromium, found on PATH. npm's cache lives in the
  # build, not in a home that may be missing or read-only.
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --cache "${VESMAR_WEB_BUILD:-$root/build-web}/npm-cache"
fi
export VESMAR_PAGE_DIR="${VESMAR_WEB_BUILD:-$root/build-web}/page"
exec node --test page.test.mjs
