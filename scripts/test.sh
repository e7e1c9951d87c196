#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, the recorder, the real window under Xvfb,
# the sound capture, and the page in a headless browser.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" --timeout 900
# The page, in headless Chromium.
"$root/scripts/test-web.sh"
# A short run of the logo fuzzer (clang, ASan, UBSan, libFuzzer).
"$root/fuzz/smoke.sh" 10
