#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds everything and runs every test: the page in a headless browser, a short fuzzer pass,
# then the unit tests, the recorder, the real window under Xvfb and the sound capture.
#
# Each stage runs whatever happened in the stages before it, and its output is shown as it comes
# (and kept in build/test-logs/STAGE.log). The summary at the end names every stage that failed
# and every failing test in it; the exit status is 1 if any stage failed.
#
# To add a stage: `stage NAME COMMAND [ARGS...]` below. A stage fails when its command exits
# non-zero; the failures it names are the lines of its output that look like one (ctest's
# "NN - name (Failed)", TAP's "not ok", node's "✖", "FAIL", a sanitizer's "ERROR:").
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
logs="$root/build/test-logs"
mkdir -p "$logs" || exit 1

failed_stages=()
failure_lines=()
wall_lines=()

# The lines of a stage's log that name a failure, at most 40.
failuresIn() {
  grep -aE '^[[:space:]]*[0-9]+ - .* \((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted|Not Run|Exception|Bus error|ILLEGAL)|^[[:space:]]*not ok |✖|^FAIL|^[[:space:]]*==[0-9]+==ERROR:|^SUMMARY: [A-Za-z]*Sanitizer|^setup: |^CMake Error|error: ' \
    "$1" | grep -avE '^[[:space:]]*# |✖ failing tests:' | sed 's/^[[:space:]]*//' | awk '!seen[$0]++' | head -n 40
}

# stage NAME COMMAND [ARGS...]: runs the command from the repository's root, its output shown
# and kept; records how it went.
stage() {
  local name=$1 log="$logs/$1.log" start status
  shift
  echo "=== $name: $*"
  start=$(date +%s)
  (cd "$root" && "$@") 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  local wall=$(($(date +%s) - start))
  if [ "$status" -eq 0 ]; then
    echo "=== $name: passed ($wall s)"
    wall_lines+=("$(printf '  %-8s passed  %5d s' "$name" "$wall")")
  else
    echo "=== $name: FAILED, status $status ($wall s)"
    wall_lines+=("$(printf '  %-8s FAILED  %5d s  (status %d, %s)' "$name" "$wall" "$status" "$log")")
    failed_stages+=("$name")
    local line found=0
    while IFS= read -r line; do
      failure_lines+=("  $name: $line")
      found=1
    done < <(failuresIn "$log")
    [ "$found" -eq 1 ] || failure_lines+=("  $name: exited with status $status (see $log)")
  fi
}

stage setup "$root/scripts/setup.sh"
# The written style (HACKING.md): C++ formatted as .clang-format says, no shellcheck errors.
stage style "$root/scripts/check-style.sh"
stage build "$root/scripts/build.sh"
# The page, in headless Chromium and Firefox ESR.
stage page "$root/scripts/test-web.sh"
# A short run of the logo fuzzer (clang, ASan, UBSan, libFuzzer).
stage fuzz "$root/fuzz/smoke.sh" 10
# As many tests at once as this process has CPUs (nproc honours taskset and cgroup limits). Each
# test runs once and its result counts.
stage ctest ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)" --timeout 900

# The tests ctest skipped (a test that could not judge on this machine says why in its output).
skippedIn() { grep -aE '^[[:space:]]*[0-9]+ - .* \(Skipped\)' "$1" | sed 's/^[[:space:]]*//' | awk '!seen[$0]++'; }

# The tests counted over the stages that ran them: ctest's, and the page's (node's runner).
count() {
  local log=$logs/$1.log
  [ -f "$log" ] || return 0
  case $1 in
    ctest) sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests* failed out of \([0-9]*\)$/\2 \1/p' "$log" | tail -n 1 |
      awk -v skipped="$(skippedIn "$log" | wc -l)" '{ print $1 - $2 - skipped, $2 }' ;;
    page) awk '/^# pass [0-9]+$/ { p += $3 } /^# fail [0-9]+$/ { f += $3 } END { if (NR) print p + 0, f + 0 }' "$log" ;;
  esac
}
tests_passed=0 tests_failed=0
for s in page ctest; do
  read -r p f < <(count "$s") || continue
  tests_passed=$((tests_passed + ${p:-0})) tests_failed=$((tests_failed + ${f:-0}))
done

echo
echo "=== summary"
printf '%s\n' "${wall_lines[@]}"
skipped_lines=()
[ -f "$logs/ctest.log" ] && mapfile -t skipped_lines < <(skippedIn "$logs/ctest.log")
if [ ${#skipped_lines[@]} -gt 0 ]; then
  echo "skipped, not judged on this machine: ${#skipped_lines[@]} (each says why in build/Testing/Temporary/LastTest.log)"
  printf '  ctest: %s\n' "${skipped_lines[@]}"
fi
if [ ${#failed_stages[@]} -eq 0 ]; then
  echo "every stage passed"
  echo "$tests_passed passed, $tests_failed failed"
  exit 0
fi
echo "failed: ${failed_stages[*]}"
printf '%s\n' "${failure_lines[@]}"
echo "$tests_passed passed, $tests_failed failed"
exit 1
