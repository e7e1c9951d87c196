#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the page into build-web/site/, a folder that any static host serves as it is: the show
# compiled to WebAssembly with Debian's emscripten, the page's own files, the data file, the
# icons (drawn by a native build of the logo maker), the web app manifest and the service
# worker that keeps it all for visits without the network.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VESMAR_WEB_BUILD:-$root/build-web}"
"$root/scripts/setup.sh"

# The logo maker, natively, for the icons.
native="$build/native"
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DVESMAR_TESTS=OFF -DVESMAR_BENCH=OFF >/dev/null
fi
cmake --build "$native" -j"$(nproc)" --target vesmar-logo >/dev/null
logo=$(find "$native" -name vesmar-logo -type f -perm -u+x | head -n 1)

# emscripten's JS optimizer needs Debian's acorn; the node on PATH may not look there.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# The system libraries are built on first use into a cache of this build, which CI may keep.
export EM_CACHE="${EM_CACHE:-$build/emcache}"
export EM_FROZEN_CACHE=""
mkdir -p "$EM_CACHE"

if [ ! -f "$build/CMakeCache.txt" ]; then
  emcmake cmake -S "$root/frontends/web" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake -S "$root/frontends/web" -B "$build" -DVESMAR_LOGO_TOOL="$logo" >/dev/null
cmake --build "$build" -j"$(nproc)"
echo "page: $build/site"
