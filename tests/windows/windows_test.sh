#!/usr/bin/env bash
# The Windows programs (scripts/build-windows.sh's) run under Wine: windows_test.sh CASE OUT.
# Needs $WINDOWS_BUILD (the cross build), $WINE_PREFIX_FILE (prefix.sh's), $VESMAR_RECORD and
# $VESMAR_BIN.
set -euo pipefail
case_=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
programs="$WINDOWS_BUILD/frontends/windows"
WINEPREFIX=$(cat "$WINE_PREFIX_FILE")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The trace of the show built for Windows, run under Wine, against the recorder's on Linux: the
# whole show, byte for byte, from start times that seed it differently (midnight, noon, a
# fraction of a second, the last second of the day), one of them with a key that ends the
# growth early.
case_trace() {
  local runs=("0" "43200" "3600.5" "86399.99" "52000 --key-at 40")
  local run first
  cp "$VESMAR_BIN" "$work/vesmar.bin"
  for run in "${runs[@]}"; do
    read -r -a args <<<"--time $run"
    (cd "$work" && "$VESMAR_RECORD" "${args[@]}" --trace linux.trace 2>linux.stderr) || fail "the recorder failed: $(cat "$work/linux.stderr")"
    (cd "$work" && wine "$programs/vesmar-trace.exe" "${args[@]}" --trace windows.trace 2>"$work/windows.stderr" </dev/null) ||
      fail "vesmar-trace.exe failed: $(cat "$work/windows.stderr")"
    [ -s "$work/linux.trace" ] || fail "--time $run: no trace"
    if ! first=$(cmp "$work/linux.trace" "$work/windows.trace" 2>&1); then
      local line
      line=$(echo "$first" | sed -n 's/.* line \([0-9]*\).*/\1/p')
      echo "--time $run: $first" >&2
      [ -n "$line" ] && diff <(sed -n "$((line > 3 ? line - 3 : 1)),$((line + 3))p" "$work/linux.trace") \
        <(sed -n "$((line > 3 ? line - 3 : 1)),$((line + 3))p" "$work/windows.trace") >&2
      fail "--time $run: the Windows trace differs from the Linux one"
    fi
    echo "--time $run: $(wc -l <"$work/linux.trace") lines, the same"
    rm -f "$work/linux.trace" "$work/windows.trace"
  done
}

"case_${case_//-/_}"
