#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The core loaded, played and unloaded 100 times in one process under AddressSanitizer (leaks
# included) and UndefinedBehaviorSanitizer: with vesmar.bin (the show's thread stopped midway at
# every unload) and without (its thread long ended). Nothing from the sanitizers, no thread left.
#
# With --build, the stepping's unit tests run sanitized too.
# Usage: sanitize.sh --build DIR VESMAR_BIN          builds a sanitized core and host in DIR first
#        sanitize.sh --use CORE HOST VESMAR_BIN      a core and host that are sanitized already
root=$(cd "$(dirname "$0")/../.." && pwd)
case "${1:-}" in
  --build)
    dir=$2 bin=$3
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESMAR_SANITIZE=ON -DVESMAR_SDL=OFF \
      -DVESMAR_TESTS=ON -DVESMAR_BENCH=OFF >/dev/null || exit 1
    cmake --build "$dir" -j"$(nproc)" --target vesmar_libretro libretro_host libretro_unit_tests >/dev/null || exit 1
    core=$dir/frontends/libretro/vesmar_libretro.so host=$dir/tests/libretro/libretro_host
    ;;
  --use) core=$2 host=$3 bin=$4 ;;
  *)
    echo "usage: sanitize.sh --build DIR VESMAR_BIN | --use CORE HOST VESMAR_BIN" >&2
    exit 2
    ;;
esac

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:exitcode=66
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-libretro-sanitize.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/data" "$work/none" "$work/empty"
cp "$bin" "$work/data/"
failed=0
for case in data:100 none:20; do
  where=${case%%:*} cycles=${case#*:}
  log=$work/$where.log
  (cd "$work/$where" && "$host" "$core" --cycles "$cycles" --system "$work/empty") >"$log" 2>&1
  rc=$?
  if [ $rc -ne 0 ] || grep -qE 'runtime error|Sanitizer|LeakSanitizer|FAIL' "$log" || ! grep -qx "cycles $cycles" "$log"; then
    echo "FAIL: $cycles cycles ($where): status $rc" >&2
    grep -v '^core INFO' "$log" | head -n 60 >&2
    failed=1
  else
    echo "$cycles cycles ($where): clean"
  fi
done
if [ -n "${dir:-}" ]; then
  if "$dir/tests/libretro/libretro_unit_tests" >"$work/unit.log" 2>&1 && ! grep -qE 'runtime error|Sanitizer' "$work/unit.log"; then
    echo "the stepping's unit tests: clean"
  else
    echo "FAIL: the stepping's unit tests under the sanitizers" >&2
    tail -n 40 "$work/unit.log" >&2
    failed=1
  fi
fi
exit $failed
