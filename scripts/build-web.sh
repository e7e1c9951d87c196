#!/usr/bin/env bash
# Builds the page into build-web/page/: the show compiled to WebAssembly with Debian's
# emscripten, and the page's own files beside it (plus vesmar.bin when the tree has one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VESMAR_WEB_BUILD:-$root/build-web}"
"$root/scripts/setup.sh"

# emscripten's JS optimizer needs Debian's acorn; the node on PATH may not look there.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# The system libraries are built on first use into a cache of this build, which CI may keep.
export EM_CACHE="${EM_CACHE:-$build/emcache}"
export EM_FROZEN_CACHE=""
mkdir -p "$EM_CACHE"

if [ ! -f "$build/CMakeCache.txt" ]; then
  emcmake cmake -S "$root/frontends/web" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)"
if [ -f "$root/vesmar.bin" ]; then
  cp -f "$root/vesmar.bin" "$build/page/vesmar.bin"
fi
echo "page: $build/page"
