# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=sh
# Shared by the recorder's test scripts (sourced): a fresh temporary folder to work in, removed
# at the end, and the counting of failures.
work=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-record-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_eq() {  # what expected actual
  if [ "$2" != "$3" ]; then fail "$1: expected [$2], got [$3]"; fi
}
