#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the show and starts it in a window, from the repository with its own vesmar.bin.
# Installs only what the window's build needs and builds only `vesmar` (configured without the
# recorder and the logo maker); a build/ that scripts/build.sh has configured (tests and all)
# is used as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" window
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESMAR_TESTS=OFF -DVESMAR_BENCH=OFF -DVESMAR_TOOLS=OFF >/dev/null
fi
cmake --build "$root/build" -j"$(nproc)" --target vesmar
cd "$root"
exec "$root/build/frontends/sdl/vesmar" "$@"
