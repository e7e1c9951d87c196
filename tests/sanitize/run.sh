#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The whole show in virtual time under AddressSanitizer and UndefinedBehaviorSanitizer, for
# several start times (each a different show): every run must end cleanly with nothing from
# the sanitizers, and its peak resident memory must be that of a run cut soon after the first
# generation began (a leak or a growing buffer would show as the gap between the two).
#
# Usage: run.sh --build DIR      configures and builds a sanitized recorder in DIR first
#        run.sh --recorder FILE  uses a recorder that is sanitized already
# Run from the directory that holds vesmar.bin.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
case "${1:-}" in
  --build)
    dir=$2
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESMAR_SANITIZE=ON -DVESMAR_SDL=OFF \
      -DVESMAR_TESTS=OFF -DVESMAR_BENCH=OFF >/dev/null || exit 1
    cmake --build "$dir" -j"$(nproc)" --target vesmar-record >/dev/null || exit 1
    recorder=$dir/frontends/record/vesmar-record
    ;;
  --recorder) recorder=$2 ;;
  *)
    echo "usage: run.sh --build DIR | --recorder FILE" >&2
    exit 2
    ;;
esac

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:exitcode=66
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The growth loop starts about 14 virtual seconds in; a minute in, a few generations are done.
early=60
# Peak memory may grow by this much from a minute in to the end (KiB).
slack=2048

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
peak() { sed -n 's/^peak \([0-9]*\)$/\1/p' "$1"; }

for start in 0 20000 43200 86399; do
  for cut in "$early" whole; do
    log=$out/$start-$cut
    args=(--time "$start")
    [ "$cut" = whole ] || args+=(--until "$cut")
    /usr/bin/time -f "peak %M" -o "$log.time" "$recorder" "${args[@]}" 2>"$log"
    rc=$?
    if [ $rc -ne 0 ] || grep -qE 'runtime error|Sanitizer|ERROR|LeakSanitizer' "$log"; then
      echo "FAIL: --time $start ($cut): status $rc" >&2
      cat "$log" >&2
      failed=1
      continue
    fi
  done
  first=$(peak "$out/$start-$early.time")
  last=$(peak "$out/$start-whole.time")
  summary=$(sed -n 's/^vesmar-record: //p' "$out/$start-whole")
  echo "--time $start: peak $first KiB after ${early} s, $last KiB at the end ($summary)"
  if [ -n "$first" ] && [ -n "$last" ] && [ $((last - first)) -gt $slack ]; then
    echo "FAIL: --time $start: memory grew by $((last - first)) KiB from ${early} s to the end" >&2
    failed=1
  fi
done
exit $failed
