#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the page and plays it in headless Chromium and Firefox ESR at once (tests/web): the
# title's banner, picture and sound, keys and taps, the end and a new start, the page without
# sound, without its data file and without its program, calm mode, the folder from a plain
# static server and offline, a show replayed by its number against the recorder's calls.
# Screenshots land in tests/web/out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VESMAR_WEB_BUILD:-$root/build-web}"
"$root/scripts/build-web.sh"
# The recorder, natively, beside the logo maker that drew the page's icons.
cmake --build "$build/native" -j"$(nproc)" --target vesmar-record >/dev/null
cd "$root/tests/web"
if ! [ -d node_modules/puppeteer-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  # The driver only: the browsers are Debian's, found on PATH. npm's cache lives in the
  # build, not in a home that may be missing or read-only.
  npm ci --no-audit --no-fund --cache "$build/npm-cache"
fi
export VESMAR_SITE_DIR="$build/site"
VESMAR_RECORD=$(find "$build/native" -name vesmar-record -type f -perm -u+x | head -n 1)
export VESMAR_RECORD
# A test that hangs is ended (and fails) rather than holding the test command up for ever:
# the two browsers' tests take about 2 minutes, a busy machine's some times that.
exec timeout --kill-after=30 1800 node --test chromium.test.mjs firefox.test.mjs
