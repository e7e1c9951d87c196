#!/usr/bin/env bash
# Builds the show and starts it in a window, from the repository with its own vesmar.bin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root"
exec "$root/build/frontends/sdl/vesmar" "$@"
