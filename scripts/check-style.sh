#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks the tree's written style (HACKING.md): every C++ file git tracks formatted as
# .clang-format says, and every shell script free of shellcheck errors. Lists what is off and
# exits 1; exits 0 when all is clean.
#   check-style.sh          check
#   check-style.sh --fix    format the C++ files in place first (shellcheck's findings stay
#                           for a person to mend)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fix=0
case ${1:-} in
  --fix) fix=1 ;;
  "") ;;
  *)
    echo "usage: check-style.sh [--fix]" >&2
    exit 2
    ;;
esac
for tool in clang-format shellcheck git; do
  if ! command -v "$tool" >/dev/null; then
    echo "check-style: $tool is not installed (scripts/setup.sh style installs it)" >&2
    exit 2
  fi
done

mapfile -t cxx < <(git ls-files -- '*.cpp' '*.h')
mapfile -t shell < <(git ls-files -- '*.sh')
if [ "$fix" = 1 ] && [ "${#cxx[@]}" -gt 0 ]; then
  printf '%s\0' "${cxx[@]}" | xargs -0 -n 16 -P "$(nproc)" clang-format -i
fi

status=0
# clang-format says nothing of a formatted file; of the others it names each once.
unformatted=$(printf '%s\0' "${cxx[@]}" | xargs -0 -n 16 -P "$(nproc)" clang-format --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "check-style: these C++ files are not formatted as .clang-format says (scripts/check-style.sh --fix):"
  while read -r file; do echo "  $file"; done <<<"$unformatted"
  status=1
fi
if ! shellcheck --external-sources --severity=error "${shell[@]}"; then
  echo "check-style: shellcheck found errors in the shell scripts above"
  status=1
fi
[ "$status" = 0 ] && echo "check-style: ${#cxx[@]} C++ files formatted, ${#shell[@]} shell scripts without shellcheck errors"
exit "$status"
