#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The first run as a new user has it, in two figures:
#   - the download of each package list on a machine that has only Debian's required
#     packages: apt-get --print-uris against a package status made of those packages (and what
#     they depend on) and an empty package cache, recommendations included as setup.sh
#     installs them;
#   - the time from a clean clone of this repository to the show's title in the window, with
#     the packages already installed: the clone, ./scripts/run.sh (configure, build `vesmar`)
#     and the window under a virtual X display until its screenshot shows the banner.
# Usage: bench/first-run.sh     (Debian only; changes nothing on the machine)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
# shellcheck source=../tests/sdl/lib.sh
. "$root/tests/sdl/lib.sh"  # start_x, stop_x, ms, shot
vpid=""
cleanup() {
  [ -n "$vpid" ] && kill "$vpid" 2>/dev/null
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT

echo "== download on a machine with only the required packages"
python3 - "$work/status" <<'EOF'
import re, sys
stanzas = [s for s in open('/var/lib/dpkg/status').read().split('\n\n') if s.strip()]
installed = {}
for s in stanzas:
    fields = dict(m.groups() for m in (re.match(r'^([A-Za-z-]+):\s*(.*)$', l) for l in s.split('\n')) if m)
    if 'install ok installed' in fields.get('Status', ''):
        installed[fields['Package']] = (fields, s.strip())
provider = {}
for name, (fields, _) in installed.items():
    for p in fields.get('Provides', '').split(','):
        if p.strip():
            provider.setdefault(p.strip().split(' ')[0], name)
def depends(fields):
    for field in ('Pre-Depends', 'Depends'):
        for choice in fields.get(field, '').split(','):
            for alt in (a.strip().split(' ')[0].split(':')[0] for a in choice.split('|') if a.strip()):
                if alt in installed or alt in provider:
                    yield alt if alt in installed else provider[alt]
                    break
todo = [n for n, (f, _) in installed.items() if f.get('Priority') == 'required' or f.get('Essential') == 'yes' or n == 'apt']
keep = set()
while todo:
    n = todo.pop()
    if n not in keep:
        keep.add(n)
        todo.extend(depends(installed[n][0]))
open(sys.argv[1], 'w').write('\n\n'.join(installed[n][1] for n in sorted(keep)) + '\n\n')
print(f'{len(keep)} packages count as installed')
EOF
mkdir -p "$work/cache/partial"
lists() { cat "$@" | sed 's/#.*//; s/[[:space:]]//g' | grep -v '^$' | sort -u; }
download() {  # download LABEL LIST-FILE...
  local label=$1
  shift
  mapfile -t packages < <(lists "$@")
  apt-get install --print-uris -qq -o Dir::State::status="$work/status" -o Dir::Cache::Archives="$work/cache" \
    -o Debug::NoLocking=1 "${packages[@]}" | awk -v l="$label" '{n++; s += $3} END {printf "%-34s %4d packages, %6.1f MB\n", l, n, s / 1e6}'
}
download "run.sh (window-packages.txt)" "$root/scripts/window-packages.txt"
download "make-deb.sh (window, tools, deb)" "$root/scripts/window-packages.txt" "$root/scripts/tools-packages.txt" \
  "$root/scripts/deb-packages.txt"
download "test.sh (every list)" "$root"/scripts/*packages.txt

echo "== clean clone to the title in the window (packages installed)"
start_x
t0=$(ms)
git clone -q "$root" "$work/clone"
t1=$(ms)
(cd "$work/clone" && exec env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null ./scripts/run.sh) >"$work/run.log" 2>&1 &
vpid=$!
wid="" shown=""
while [ -z "$shown" ] && kill -0 "$vpid" 2>/dev/null && [ $(($(ms) - t0)) -lt 600000 ]; do
  [ -z "$wid" ] && wid=$(xdotool search --onlyvisible --pid "$vpid" 2>/dev/null | head -1) && [ -n "$wid" ] && t2=$(ms)
  if [ -n "$wid" ] && shot "$wid" "$work/shot.png" &&
    python3 "$root/tests/sdl/picture_check.py" title "$work/shot.png" "$work/clone/vesmar.bin" >/dev/null 2>&1; then
    shown=$(ms)
  fi
  sleep 0.1
done
[ -n "$shown" ] || { cat "$work/run.log"; fail "the title was not seen"; }
echo "clone $((t1 - t0)) ms; clone to window $((t2 - t0)) ms; clone to the title $((shown - t0)) ms"
echo "(on $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg))"
