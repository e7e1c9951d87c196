#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Configures and builds everything native into build/ (after installing what it needs), the
# tests and benchmarks included.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESMAR_TOOLS=ON -DVESMAR_TESTS=ON -DVESMAR_BENCH=ON >/dev/null
cmake --build "$root/build" -j"$(nproc)"
