#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the README's pictures with the recorder, from the repository's own vesmar.bin, on a
# virtual clock that starts at noon (the same show every time):
#   docs/title.png         the title a second in: the banner's frame and the logo
#   docs/first-minute.gif  the first minute of the show, at the recorder's size, 10 frames/s
#   docs/first-minute.mp4  the first minute as a video with its sound, kept small (a coarser
#                          quality and a slower preset than the recorder's own)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESMAR_TOOLS=ON >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target vesmar-record >/dev/null
record=$root/build/frontends/record/vesmar-record
cd "$root"
"$record" --time 43200 --until 1 --png docs/title.png
"$record" --time 43200 --until 60 --gif docs/first-minute.gif --fps 10
"$record" --time 43200 --until 60 --quality 32 --preset slow --video docs/first-minute.mp4
ls -l docs/title.png docs/first-minute.gif docs/first-minute.mp4
