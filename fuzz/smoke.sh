#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A few seconds of the logo fuzzer, for CI: builds it with clang (ASan, UBSan, libFuzzer) and
# runs it from seeds made of the shipped vesmar.bin. fuzz/smoke.sh [SECONDS] (default 10).
# Long runs: build-fuzz/fuzz/vesmar_logo_fuzz -jobs=12 -workers=12 -runs=85000 -max_len=11500 /ABS/CORPUS
# (corpus paths in full: each process works in a /tmp/vesmar-logo-fuzz-* directory of its own).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
build=${VESMAR_FUZZ_BUILD:-$root/build-fuzz}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVESMAR_FUZZ=ON -DVESMAR_SDL=OFF -DVESMAR_TESTS=OFF \
  -DVESMAR_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target vesmar_logo_fuzz -j"$(nproc)" >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
{ printf '\x00'; cat "$root/vesmar.bin"; } >"$corpus/as-found"
{ printf '\x01\x64\x00\x07\x00\x00\x00'; cat "$root/vesmar.bin"; } >"$corpus/whole"
{ printf '\x00'; head -c 11415 "$root/vesmar.bin"; } >"$corpus/short"
{ printf '\x03\x64\x00\x07\x00\x00\x00'; cat "$root/vesmar.bin"; } >"$corpus/whole-raw"
status=0
"$build/fuzz/vesmar_logo_fuzz" -max_total_time="$seconds" -max_len=11500 -print_final_stats=1 "$corpus" \
  >"$corpus/log" 2>&1 || status=$?
grep -E 'stat::number_of_executed_units|Done [0-9]+ runs|ERROR|SUMMARY|logo fuzz' "$corpus/log" || true
if [ "$status" -ne 0 ]; then tail -n 60 "$corpus/log"; fi
exit "$status"
