#!/usr/bin/env bash
# Builds everything and runs every test: the page in a headless browser, a short fuzzer pass,
# then the unit tests, the recorder, the real window under Xvfb and the sound capture.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
# The page, in headless Chromium.
"$root/scripts/test-web.sh"
# A short run of the logo fuzzer (clang, ASan, UBSan, libFuzzer).
"$root/fuzz/smoke.sh" 10
cd "$root/build"
if ! ctest --output-on-failure -j"$(nproc)" --timeout 900; then
  # The window tests measure real time on a machine shared with everything else; a failure is
  # shown above and run once more on its own before it counts.
  echo "test: running the failed tests once more, alone" >&2
  ctest --output-on-failure --rerun-failed --timeout 900
fi
