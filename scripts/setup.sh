#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with. With no arguments every
# list (scripts/*packages.txt); else only the lists named (`setup.sh window` reads
# window-packages.txt, `setup.sh window tools` that and tools-packages.txt).
# Does nothing when they are all there already.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=()
if [ $# -eq 0 ]; then
  lists=("$here"/*packages.txt)
else
  for name in "$@"; do
    [ -f "$here/$name-packages.txt" ] || { echo "setup: no list $name-packages.txt" >&2; exit 2; }
    lists+=("$here/$name-packages.txt")
  done
fi
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//; s/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q -o DPkg::Lock::Timeout=900 "${missing[@]}"
