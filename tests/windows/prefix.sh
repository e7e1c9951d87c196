#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Windows tests' Wine prefix, one for the whole run: `prefix.sh setup DIR` makes a fresh
# one in a temporary folder of its own and writes its path to DIR/prefix; `prefix.sh cleanup
# DIR` ends its Wine server and removes the folder. Wine's first start in a prefix takes tens of
# seconds; every later one a second or two.
set -euo pipefail
action=$1 dir=$2
mkdir -p "$dir"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case $action in
  setup)
    if [ -s "$dir/prefix" ]; then "$0" cleanup "$dir"; fi
    home=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-wine.XXXXXX")
    export WINEPREFIX="$home/prefix"
    # No display: nothing of the set-up needs a window.
    env -u DISPLAY -u WAYLAND_DISPLAY wineboot -i >"$home/wineboot.log" 2>&1 || {
      cat "$home/wineboot.log" >&2
      exit 1
    }
    wineserver -w
    [ -f "$WINEPREFIX/system.reg" ] || { echo "prefix: wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
    echo "$WINEPREFIX" >"$dir/prefix.new"
    mv "$dir/prefix.new" "$dir/prefix"
    ;;
  cleanup)
    [ -s "$dir/prefix" ] || exit 0
    prefix=$(cat "$dir/prefix")
    case $prefix in
      */vesmar-wine.*/prefix) ;;
      *) echo "prefix: $prefix is not one of ours" >&2; exit 1 ;;
    esac
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    rm -rf "$(dirname "$prefix")"
    rm -f "$dir/prefix"
    ;;
  *)
    echo "usage: prefix.sh setup|cleanup DIR" >&2
    exit 2
    ;;
esac
