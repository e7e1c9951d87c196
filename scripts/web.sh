#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the page and serves it on this machine only: open the address it prints.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
port="${1:-8000}"
"$root/scripts/build-web.sh"
echo "serving the show at http://127.0.0.1:$port/ (Ctrl+C stops)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "${VESMAR_WEB_BUILD:-$root/build-web}/site"
