#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The steps are functions run through step() and the trap: not unreachable.
# shellcheck disable=SC2317
# The README's two commands on a stock Debian 12: makes a fresh Debian system with debootstrap
# from Debian's own archive (the mirror this machine's apt uses), copies a fresh clone of this
# repository's HEAD into it, and runs there, as a new user would:
#   1. ./scripts/run.sh  — its window shown on an Xvfb display for a few seconds and the screen
#      checked for the show's picture (a screenshot is kept), then ended with SIGTERM;
#   2. ./scripts/test.sh — every test; its summary is printed.
# It prints the wall time of each. Needs root (debootstrap, chroot, mounts) and a few GB of disk;
# takes a while (the packages, two builds and the test command). Not part of the test command.
#
# Usage: scripts/stock-debian-proof.sh [FOLDER]   (default: a new folder under /var/tmp)
# The system, the logs and the screenshot are left in FOLDER (pass --remove-after to delete the
# system when done, keeping the logs). The mounts it makes are undone on every way out, and the
# processes it started in the system are ended.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
remove_after=0
folder=""
for arg in "$@"; do
  case "$arg" in
    --remove-after) remove_after=1 ;;
    -*) echo "usage: stock-debian-proof.sh [--remove-after] [FOLDER]" >&2; exit 2 ;;
    *) folder=$arg ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "stock-debian-proof: needs root (debootstrap, chroot, mount)" >&2; exit 2; }
"$root/scripts/setup.sh" proof || exit 1
commit=$(git -C "$root" rev-parse HEAD) || exit 1
if [ -z "$folder" ]; then
  folder=$(mktemp -d /var/tmp/vesmar-stock-debian.XXXXXX) || exit 1
fi
mkdir -p "$folder" || exit 1
folder=$(cd "$folder" && pwd)
sys="$folder/system"
logs="$folder/logs"
mkdir -p "$logs" || exit 1

# Debian's archive as this machine's apt knows it (deb822 sources, else sources.list).
sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$sources" ]; then
  mirror=$(awk '/^URIs:/ { print $2; exit }' "$sources")
else
  mirror=$(awk '$1 == "deb" && $0 ~ /debian/ { print $2; exit }' /etc/apt/sources.list)
fi
[ -n "$mirror" ] || { echo "stock-debian-proof: no Debian mirror found in $sources" >&2; exit 1; }

echo "stock Debian 12 proof of $commit in $folder (mirror $mirror)"

xvfb="" run_pid=""
mounted=()
# The processes whose root is the system: ours, started in it.
inSystem() {
  local p r
  for p in /proc/[0-9]*; do
    r=$(readlink "$p/root" 2>/dev/null) || continue
    [ "$r" = "$sys" ] && echo "${p#/proc/}"
  done
}
endProcesses() {
  local pids _
  mapfile -t pids < <(inSystem)
  [ ${#pids[@]} -eq 0 ] && return 0
  kill -TERM "${pids[@]}" 2>/dev/null
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.5
    mapfile -t pids < <(inSystem)
    [ ${#pids[@]} -eq 0 ] && return 0
  done
  kill -KILL "${pids[@]}" 2>/dev/null
  sleep 0.5
}
unmountAll() {
  local i m
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    m=${mounted[i]}
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || echo "stock-debian-proof: could not unmount $m" >&2
  done
  mounted=()
}
finish() {
  if [ -n "$run_pid" ]; then kill -TERM -- "-$run_pid" 2>/dev/null; wait "$run_pid" 2>/dev/null; fi
  [ -d "$sys" ] && endProcesses
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  unmountAll
  if [ "$remove_after" -eq 1 ] && [ -d "$sys" ] && ! grep -qF " $sys" /proc/self/mountinfo; then
    rm -rf --one-file-system "$sys"
  fi
}
trap finish EXIT
trap 'echo "stock-debian-proof: interrupted" >&2; exit 130' INT TERM

clock() { date +%s; }
# step NAME COMMAND...: runs it with its output in logs/NAME.log; prints its wall time.
step() {
  local name=$1 start status
  shift
  start=$(clock)
  "$@" >"$logs/$name.log" 2>&1
  status=$?
  printf '%-10s %s  %5d s  (%s)\n' "$name" "$([ "$status" -eq 0 ] && echo pass || echo FAIL)" \
    $(($(clock) - start)) "$logs/$name.log"
  return "$status"
}

# 1. The system: Debian 12 as debootstrap makes it, apt pointed at the same archive as here.
makeSystem() {
  if [ ! -x "$sys/usr/bin/apt-get" ]; then
    debootstrap --arch=amd64 bookworm "$sys" "$mirror" || return 1
  fi
  rm -f "$sys/etc/apt/sources.list"
  if [ -f "$sources" ]; then
    cp "$sources" "$sys/etc/apt/sources.list.d/debian.sources"
  else
    grep -E '^deb .*debian' /etc/apt/sources.list >"$sys/etc/apt/sources.list"
  fi
  cp /etc/resolv.conf "$sys/etc/resolv.conf" 2>/dev/null || true
  # This network's own certificate authorities, as every machine on it has them (its way out to
  # the npm registry re-signs what it passes): given to Node.js, which npm runs on.
  cat /usr/local/share/ca-certificates/*.crt >"$sys/etc/local-ca.pem" 2>/dev/null || : >"$sys/etc/local-ca.pem"
}
step system makeSystem || exit 1

mountIn() {
  local kind=$1 what=$2 where="$sys$3"
  shift 3
  mkdir -p "$where" || return 1
  if [ "$kind" = bind ]; then
    # Private: nothing mounted in the system shows outside it.
    mount --bind "$what" "$where" || return 1
    mount --make-private "$where" || { umount "$where"; return 1; }
  else
    mount -t "$kind" "$@" "$what" "$where" || return 1
  fi
  mounted+=("$where")
}
if ! { mountIn proc proc /proc && mountIn sysfs sysfs /sys && mountIn bind /dev /dev &&
  mountIn bind /dev/pts /dev/pts && mountIn tmpfs tmpfs /dev/shm -o mode=1777,nosuid,nodev; }; then
  echo "stock-debian-proof: mounting failed" >&2
  exit 1
fi

# 2. A fresh clone of this commit, copied in as root's.
copyClone() {
  rm -rf --one-file-system "$sys/root/vesmar"
  git clone -q --no-hardlinks "$root" "$sys/root/vesmar" && git -C "$sys/root/vesmar" checkout -q "$commit"
}
step clone copyClone || exit 1

# In the system, as root in a login-like environment with nothing of ours.
inside() {
  chroot "$sys" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb NODE_EXTRA_CA_CERTS=/etc/local-ca.pem "$@"
}

# 3. ./scripts/run.sh: a display (this machine's Xvfb: the system reaches it through its abstract
# socket), the command run until its window shows the title, a screenshot, then SIGTERM.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display" 2>"$logs/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$folder/display" ] && break; sleep 0.1; done
display=":$(cat "$folder/display")"
runWindow() {
  local start shown=0 pid
  start=$(clock)
  setsid chroot "$sys" /usr/bin/env -i HOME=/root DISPLAY="$display" TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    sh -c 'cd /root/vesmar && exec ./scripts/run.sh' &
  run_pid=$!
  # Set-up and build first: up to 40 minutes for the window to be there.
  while [ $(($(clock) - start)) -lt 2400 ] && kill -0 "$run_pid" 2>/dev/null; do
    if DISPLAY=$display xdotool search --onlyvisible --name '^vesmar' >/dev/null 2>&1; then
      shown=1
      break
    fi
    sleep 1
  done
  if [ "$shown" -ne 1 ]; then
    echo "run.sh: no window after $(($(clock) - start)) s"
    return 1
  fi
  echo "run.sh: the window after $(($(clock) - start)) s (set-up and build included)"
  sleep 5
  DISPLAY=$display import -window root "$folder/run-window.png" || return 1
  # The title: the banner's colours and the logo, not a black or a one-colour screen.
  local colours lit
  colours=$(convert "$folder/run-window.png" -unique-colors -format '%w' info:)
  lit=$(convert "$folder/run-window.png" -colorspace gray -threshold 1% -format '%[fx:int(mean*w*h)]' info:)
  echo "run.sh: the screen 5 s later has $colours colours, $lit pixels not black ($folder/run-window.png)"
  pid=$(pgrep -s "$run_pid" -x vesmar | head -1)
  [ -n "$pid" ] && kill -TERM "$pid"
  local ended=1
  for _ in $(seq 50); do kill -0 "$run_pid" 2>/dev/null || { ended=0; break; }; sleep 0.1; done
  wait "$run_pid" 2>/dev/null
  run_pid=""
  [ "$ended" -eq 0 ] || { echo "run.sh: still running 5 s after SIGTERM"; return 1; }
  echo "run.sh: ended by SIGTERM"
  if [ "$colours" -lt 4 ] || [ "$lit" -lt 2000 ]; then
    echo "run.sh: the screen does not show the title"
    return 1
  fi
}
step run.sh runWindow
run_status=$?
sed 's/^/  /' "$logs/run.sh.log" | grep '^  run.sh:'
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
xvfb=""

# 4. ./scripts/test.sh, from the same clone (as a user would, after run.sh).
step test.sh inside sh -c 'cd /root/vesmar && ./scripts/test.sh'
test_status=$?
sed -n '/^=== summary/,$p' "$logs/test.sh.log" | sed 's/^/  /'

if [ "$run_status" -eq 0 ] && [ "$test_status" -eq 0 ]; then
  echo "stock Debian 12: both commands passed"
  exit 0
fi
echo "stock Debian 12: FAILED (run.sh status $run_status, test.sh status $test_status)"
exit 1
