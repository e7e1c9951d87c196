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
# As many tests at once as this process has CPUs (nproc honours taskset and cgroup limits). Each
# test runs once and its result counts.
ctest --output-on-failure -j"$(nproc)" --timeout 900
