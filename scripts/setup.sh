#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages the project builds and tests with. With no arguments every
# list (scripts/*packages.txt); else only the lists named (`setup.sh window` reads
# window-packages.txt, `setup.sh window tools` that and tools-packages.txt).
# Does nothing when they are all there already.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=()
if [ $# -eq 0 ]; then
  # proof-packages.txt is what scripts/stock-debian-proof.sh needs on the machine it starts from.
  for list in "$here"/*packages.txt; do
    [ "$list" = "$here/proof-packages.txt" ] || lists+=("$list")
  done
else
  for name in "$@"; do
    [ -f "$here/$name-packages.txt" ] || { echo "setup: no list $name-packages.txt" >&2; exit 2; }
    lists+=("$here/$name-packages.txt")
  done
fi
# A line is a package name, or `PACKAGE unless-works COMMAND`: then the package is wanted only
# when `COMMAND --version` does not run (npm: a Node.js installed from elsewhere often brings its
# own, and Debian's npm beside it would ask to replace that Node.js with Debian's).
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | awk 'NF' | sort -u)
missing=()
for line in "${wanted[@]}"; do
  read -r p how command rest <<<"$line"
  if [ -n "${rest:-}" ] || { [ -n "${how:-}" ] && { [ "$how" != unless-works ] || [ -z "${command:-}" ]; }; }; then
    echo "setup: cannot read the line \"$line\"" >&2
    exit 2
  fi
  if [ -n "${command:-}" ] && "$command" --version >/dev/null 2>&1; then continue; fi
  # Installed, or installed with its triggers still to run (by an apt-get at work beside this).
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qE '^install ok (installed|triggers-awaited|triggers-pending)$' ||
    missing+=("$p")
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
