#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The test command's proof: PLAIN runs of ./scripts/test.sh in a row, each from a fresh clone in
# a private temporary folder (mktemp -d, mode 0700), then LOADED more while the machine is
# loaded by LOAD other copies of the test command, each from a fresh clone of its own and
# started again whenever it ends (their builds, X servers, sound servers and recordings are the
# load: not only busy loops). One line per run (pass or fail, wall time, its log; the summary
# line of each failed stage) and a summary; the exit status is 0 only when every counted run
# passed. The load's own runs are not counted: how they went is said at the end. Not part of the
# test command: it takes the time of PLAIN + LOADED runs of it, the loaded ones slower.
#
# Usage: scripts/proof.sh [PLAIN] [LOADED] [LOAD]   (default: 10 5 4)
# It clones the repository this script is in, at its HEAD commit. The load and a run under way
# end with the script, also on Ctrl+C or SIGTERM. Logs stay in the folder it names at the start.
# The load and finish are run by the trap and setsid: not unreachable.
# shellcheck disable=SC2317
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
plain=${1:-10}
loaded=${2:-5}
load=${3:-4}
for n in "$plain" "$loaded" "$load"; do
  case "$n" in '' | *[!0-9]*) echo "usage: proof.sh [PLAIN] [LOADED] [LOAD]" >&2; exit 2 ;; esac
done
commit=$(git -C "$root" rev-parse HEAD) || exit 1
logs=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-proof.XXXXXX") || exit 1
echo "proof of $commit: $plain runs, then $loaded beside $load others; logs in $logs"

loaders=()
clone="" run=""
stop_load() {
  local p
  for p in "${loaders[@]}"; do kill -TERM -- "-$p" 2>/dev/null; done
  for p in "${loaders[@]}"; do wait "$p" 2>/dev/null; done
  loaders=()
}
finish() {
  stop_load
  # A run under way: its process group (the test command and everything it started).
  if [ -n "$run" ]; then
    kill -TERM -- "-$run" 2>/dev/null
    wait "$run" 2>/dev/null
  fi
  [ -n "$clone" ] && rm -rf "$clone"
  rm -rf "$logs/load-clones"
}
trap finish EXIT
trap 'echo "proof: interrupted" >&2; exit 130' INT TERM

# loader N: the test command again and again from a fresh clone, one line a run in load-N.txt.
loader() {
  local n=$1 dir="$logs/load-clones/$1" i=0 status start
  trap 'exit 0' TERM
  while :; do
    i=$((i + 1))
    rm -rf "$dir"
    mkdir -p "$dir"
    start=$(date +%s)
    if git clone -q "$root" "$dir/vesmar" && git -C "$dir/vesmar" checkout -q "$commit"; then
      (cd "$dir/vesmar" && ./scripts/test.sh) >"$logs/load-$n-$i.log" 2>&1 </dev/null
      status=$?
    else
      status=1
    fi
    echo "load $n run $i: status $status, $(($(date +%s) - start)) s" >>"$logs/load-$n.txt"
  done
}

declare -A passed walls
# one KIND N [COMMAND PREFIX...]: a fresh clone runs the test command; prints its line.
one() {
  local kind=$1 n=$2 start end status log
  shift 2
  log="$logs/$kind-$n.log"
  clone=$(mktemp -d) || return 1
  start=$(date +%s)
  if git clone -q "$root" "$clone/vesmar" >"$log" 2>&1 && git -C "$clone/vesmar" checkout -q "$commit" >>"$log" 2>&1; then
    # In a process group of its own, waited for so that a signal to this script is acted on at
    # once.
    (cd "$clone/vesmar" && exec setsid -w "$@" ./scripts/test.sh) >>"$log" 2>&1 </dev/null &
    run=$!
    wait "$run"
    status=$?
    run=""
  else
    status=1
  fi
  end=$(date +%s)
  rm -rf "$clone"
  clone=""
  local wall=$((end - start))
  walls[$kind]+="$wall "
  if [ "$status" -eq 0 ]; then
    passed[$kind]=$((${passed[$kind]:-0} + 1))
    printf '%-6s %2d  pass  %4d s  %s\n' "$kind" "$n" "$wall" "$log"
  else
    local why
    # The test command's summary names each failure; a run that got no summary, its last lines.
    why=$(sed -n '/^=== summary/,$p' "$log" | grep -E '^  [a-z.]+: ' | head -4 | tr '\n' ' ')
    [ -n "$why" ] || why=$(tail -n 3 "$log" | tr '\n' ' ')
    printf '%-6s %2d  FAIL  %4d s  %s  %s\n' "$kind" "$n" "$wall" "$log" "$why"
  fi
}

for n in $(seq "$plain"); do one plain "$n"; done
if [ "$loaded" -gt 0 ]; then
  mkdir -p "$logs/load-clones"
  for n in $(seq "$load"); do
    setsid bash -c "$(declare -f loader); root='$root' commit='$commit' logs='$logs'; loader $n" </dev/null >/dev/null 2>&1 &
    loaders+=($!)
  done
  echo "loaded: $load copies of the test command running beside each run (process groups ${loaders[*]})"
  # The load under way first: its builds and tests, not its clones.
  sleep 60
  for n in $(seq "$loaded"); do one loaded "$n"; done
  stop_load
  for n in $(seq "$load"); do
    [ -f "$logs/load-$n.txt" ] && sed 's/^/  /' "$logs/load-$n.txt"
  done
fi

# min / median / max of a list of seconds
spread() {
  tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%d / %d / %d s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
failed=0
for kind in plain loaded; do
  [ -n "${walls[$kind]:-}" ] || continue
  total=$(wc -w <<<"${walls[$kind]}")
  ok=${passed[$kind]:-0}
  [ "$ok" -eq "$total" ] || failed=1
  echo "$kind: $ok of $total passed; wall time min / median / max $(spread "${walls[$kind]}")"
done
exit $failed
