#!/usr/bin/env bash
# The test command's proof: N runs of ./scripts/test.sh in a row, each from a fresh clone in a
# private temporary folder (mktemp -d, mode 0700), then N more with the suite held to two CPUs
# (taskset) while one busy loop keeps each other CPU busy. One line per run (pass or fail, wall
# time, its log) and a summary; the exit status is 0 only when every run passed. Not part of the
# test command: it takes N times two runs of it.
#
# Usage: scripts/proof.sh [N] [plain|loaded|both]   (default: 10 both)
# It clones the repository this script is in, at its HEAD commit. The two CPUs are the first two
# this process may use, or PROOF_CPUS=A,B. The busy loops and a run under way end with the
# script, also on Ctrl+C or SIGTERM. Logs stay in the folder it names at the start.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
which=${2:-both}
case "$runs" in '' | *[!0-9]*) echo "usage: proof.sh [N] [plain|loaded|both]" >&2; exit 2 ;; esac
case "$which" in plain | loaded | both) ;; *) echo "usage: proof.sh [N] [plain|loaded|both]" >&2; exit 2 ;; esac
commit=$(git -C "$root" rev-parse HEAD) || exit 1
logs=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-proof.XXXXXX") || exit 1
echo "proof of $commit: $runs runs each ($which); logs in $logs"

busy=()
clone="" run=""
stop_busy() {
  local p
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${busy[@]}"; do wait "$p" 2>/dev/null; done
  busy=()
}
finish() {
  stop_busy
  # A run under way: its process group (the test command and everything it started).
  if [ -n "$run" ]; then
    kill -TERM -- "-$run" 2>/dev/null
    wait "$run" 2>/dev/null
  fi
  [ -n "$clone" ] && rm -rf "$clone"
}
trap finish EXIT
trap 'echo "proof: interrupted" >&2; exit 130' INT TERM

# The CPUs this process may use, one a line.
cpus() {
  local part lo hi
  for part in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' ' '); do
    lo=${part%-*} hi=${part#*-}
    seq "$lo" "$hi"
  done
}
mapfile -t all < <(cpus)
if [ "$which" != plain ] && [ ${#all[@]} -lt 3 ]; then
  echo "proof: the loaded runs need at least three CPUs (this process may use ${#all[@]})" >&2
  exit 2
fi
slice=${PROOF_CPUS:-${all[0]},${all[1]}}
case "$slice" in *[!0-9,]* | *,*,* | ,* | *,) echo "proof: PROOF_CPUS=A,B (two CPU numbers)" >&2; exit 2 ;; esac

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
    why=$(grep -E '\(Failed\)|\*\*\*|^FAIL|not ok|Error' "$log" | head -3 | tr '\n' ' ')
    printf '%-6s %2d  FAIL  %4d s  %s  %s\n' "$kind" "$n" "$wall" "$log" "$why"
  fi
}

if [ "$which" != loaded ]; then
  for n in $(seq "$runs"); do one plain "$n"; done
fi
if [ "$which" != plain ]; then
  for c in "${all[@]}"; do
    [[ ",$slice," == *",$c,"* ]] && continue
    taskset -c "$c" sh -c 'while :; do :; done' &
    busy+=($!)
  done
  echo "loaded: the suite on CPUs $slice, busy loops on ${#busy[@]} others (PIDs ${busy[*]})"
  for n in $(seq "$runs"); do one loaded "$n" taskset -c "$slice"; done
  stop_busy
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
