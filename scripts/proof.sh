#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The test command's proof: PLAIN runs of ./scripts/test.sh in a row, each from a fresh clone in
# a private temporary folder (mktemp -d, mode 0700), then LOADED more while the machine is
# loaded by LOAD other copies of the test command: the LOADED runs go at once, and each
# that ends is replaced by a copy started again and again from a fresh clone, so that every
# counted run has LOAD others beside it throughout (LOADED - 1 of them are the other counted
# runs; any shortfall is made up by more copies) (their builds, X servers, sound servers and recordings are the
# load: not only busy loops). One line per run (pass or fail, wall time, its log; the summary
# line of each failed stage) and a summary; the exit status is 0 only when every counted run
# passed. The load's own runs are not counted: how they went is said at the end. Not part of the
# test command: it takes the time of PLAIN + LOADED runs of it, the loaded ones slower.
#
# Usage: scripts/proof.sh [PLAIN] [LOADED] [LOAD]   (default: 10 5 4)
# It clones the repository this script is in, at its HEAD commit. The load and a run under way
# end with the script, also on Ctrl+C or SIGTERM. Logs stay in the folder it names at the start,
# with what the tests of a failed run left (RUN.kept).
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
  local r
  for r in $run; do kill -TERM -- "-$r" 2>/dev/null; done
  for r in $run; do wait "$r" 2>/dev/null; done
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
# keep CLONE DEST: what the tests of a failed run left (their out folders) and the stages' logs.
keep() {
  local d
  [ -d "$1/vesmar/build" ] || return 0
  mkdir -p "$2"
  cp -r "$1/vesmar/build/test-logs" "$2/" 2>/dev/null
  while IFS= read -r d; do
    mkdir -p "$2/${d%/out}"
    cp -r "$1/vesmar/build/$d" "$2/$d"
  done < <(cd "$1/vesmar/build" && find tests -type d -name out -prune)
}
# report KIND N STATUS WALL LOG: one line for a counted run.
report() {
  local kind=$1 n=$2 status=$3 wall=$4 log=$5
  walls[$kind]+="$wall "
  if [ "$status" -eq 0 ]; then
    passed[$kind]=$((${passed[$kind]:-0} + 1))
    local skipped
    skipped=$(sed -n '/^=== summary/,$p' "$log" | grep -E '^  ctest: .*\(Skipped\)' | sed 's/^  ctest: //' | tr '\n' ' ')
    printf '%-6s %2d  pass  %4d s  %s%s\n' "$kind" "$n" "$wall" "$log" "${skipped:+  skipped: $skipped}"
  else
    local why
    # The test command's summary names each failure; a run that got no summary, its last lines.
    why=$(sed -n '/^=== summary/,$p' "$log" | grep -E '^  [a-z.]+: ' | head -4 | tr '\n' ' ')
    [ -n "$why" ] || why=$(tail -n 3 "$log" | tr '\n' ' ')
    printf '%-6s %2d  FAIL  %4d s  %s  %s\n' "$kind" "$n" "$wall" "$log" "$why"
  fi
}

# one N: plain run N, a fresh clone running the test command with nothing else beside it.
one() {
  local n=$1 start status log="$logs/plain-$1.log"
  clone=$(mktemp -d) || return 1
  start=$(date +%s)
  if git clone -q "$root" "$clone/vesmar" >"$log" 2>&1 && git -C "$clone/vesmar" checkout -q "$commit" >>"$log" 2>&1; then
    # In a process group of its own, waited for so that a signal to this script is acted on at
    # once.
    (cd "$clone/vesmar" && exec setsid -w ./scripts/test.sh) >>"$log" 2>&1 </dev/null &
    run=$!
    wait "$run"
    status=$?
    run=""
  else
    status=1
  fi
  [ "$status" -eq 0 ] || keep "$clone" "$logs/plain-$n.kept"
  rm -rf "$clone"
  clone=""
  report plain "$n" "$status" $(($(date +%s) - start)) "$log"
}

# counted N: loaded run N in a process group of its own; its exit status is the run's.
counted() {
  local n=$1 dir="$logs/load-clones/counted-$1" log="$logs/loaded-$1.log" status
  mkdir -p "$dir"
  if git clone -q "$root" "$dir/vesmar" >"$log" 2>&1 && git -C "$dir/vesmar" checkout -q "$commit" >>"$log" 2>&1; then
    (cd "$dir/vesmar" && ./scripts/test.sh) >>"$log" 2>&1 </dev/null
    status=$?
  else
    status=1
  fi
  [ "$status" -eq 0 ] || keep "$dir" "$logs/loaded-$n.kept"
  rm -rf "$dir"
  exit "$status"
}

start_loader() {
  setsid bash -c "$(declare -f loader); root='$root' commit='$commit' logs='$logs'; loader $1" </dev/null >/dev/null 2>&1 &
  loaders+=($!)
}

for n in $(seq "$plain"); do one "$n"; done
if [ "$loaded" -gt 0 ]; then
  # The counted runs go at once, and each one that ends is replaced by a loader until the last
  # has ended: every counted run has at least LOAD other copies of the test command beside it
  # from its start to its end (the other counted runs, then their loaders, and as many more
  # loaders as that falls short of LOAD).
  mkdir -p "$logs/load-clones"
  declare -A slot started
  for n in $(seq "$loaded"); do
    setsid bash -c "$(declare -f counted keep); root='$root' commit='$commit' logs='$logs'; counted $n" </dev/null >/dev/null 2>&1 &
    slot[$!]=$n
    started[$n]=$(date +%s)
    run+="$! "
  done
  for n in $(seq "$loaded" "$load"); do start_loader "extra-$n"; done
  echo "loaded: $loaded runs at once, each with at least $load other copies of the test command beside it"
  remaining=$loaded
  while [ "$remaining" -gt 0 ]; do
    wait -n -p ended "${!slot[@]}"
    status=$?
    n=${slot[$ended]}
    unset "slot[$ended]"
    run=${run/"$ended "/}
    report loaded "$n" "$status" $(($(date +%s) - ${started[$n]})) "$logs/loaded-$n.log"
    remaining=$((remaining - 1))
    [ "$remaining" -gt 0 ] && start_loader "after-$n"
  done
  stop_load
  for f in "$logs"/load-*.txt; do
    [ -f "$f" ] && sed 's/^/  /' "$f"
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
