#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# What becomes of an output when writing it goes wrong, one kind of output per run:
#   outputs_test.sh KIND RECORDER LOGO_TOOL SOURCE_DIR
# KIND: trace, png, wav, gif, video (the recorder's outputs) or render, icon, make (the logo
# maker's). The same table of faults for each: a device, a link to a file, a full disk, a
# missing folder, no permission, a bad input, the ending signals and SIGKILL, standard output.
# For each row: the message, the exit status, an older file of that name unchanged, nothing
# left under the final name or beside it, nothing removed that was there before.
# Exit 0: passed, anything else: failed.
# The folder holds only names the test made: listing it through grep is safe here.
# shellcheck disable=SC2010
set -u
kind=$1
rec=$2
logo=$3
src=$4

# shellcheck source=tests/record/lib.sh
. "$(dirname "$0")/lib.sh"
cp "$src/vesmar.bin" vesmar.bin || exit 1
chmod 644 vesmar.bin

case $kind in
trace) ext=txt ;;
png | render | icon) ext=png ;;
wav) ext=wav ;;
gif) ext=gif ;;
video) ext=mkv ;;
make) ext=bin ;;
*)
  echo "unknown kind $kind" >&2
  exit 2
  ;;
esac
case $kind in
render | icon | make) program=vesmar-logo ;;
*) program=vesmar-record ;;
esac

# Writes output $1 as this kind; the show (for the recorder) cut at $2 virtual seconds.
produce() {
  case $kind in
  video) "$rec" --time 43200 --until "$2" --workers 2 --video "$1" ;;
  trace | png | wav | gif) "$rec" --time 43200 --until "$2" "--$kind" "$1" ;;
  render) "$logo" render vesmar.bin "$1" ;;
  icon) "$logo" icon vesmar.bin "$1" --size 64 --from 508 88 104 ;;
  make) "$logo" make "$src/logo/vesmar-logo.png" "$1" ;;
  esac
}
# Runs produce with stdout in stdout.bin and stderr in err.txt, the status in $status.
run() {
  produce "$@" >stdout.bin 2>err.txt
  status=$?
}
# What is in the folder besides the test's own files, hidden ones too.
left() { ls -A "${1:-.}" | grep -v -x -e stdout.bin -e err.txt -e vesmar.bin | paste -s -d ' ' -; }
said() { # label text: err.txt holds the line "PROGRAM: text" (or a line holding it)
  grep -q -F -- "$2" err.txt || fail "$1: the message [$2] is not in: $(cat err.txt)"
}
fresh() { # empties the folder but for the data file
  find . -mindepth 1 -maxdepth 1 ! -name vesmar.bin -exec rm -rf {} +
}

# 1. A device: written straight to, never removed. A null device takes it all; a full one
# fails the write. As root the devices are made here; otherwise the system's are only
# written to.
null=null.$ext full=full.$ext
if [ "$(id -u)" -eq 0 ]; then
  mknod $null c 1 3 && mknod $full c 1 7 || exit 1
else
  ln -s /dev/null $null && ln -s /dev/full $full || exit 1
fi
run "$null" 2
expect_eq "null device: status" 0 "$status"
[ -c "$null" ] || fail "null device: $null is gone"
run "$full" 2
expect_eq "full device: status" 1 "$status"
said "full device" "$full"
said "full device" "No space left on device"
[ -c "$full" ] || fail "full device: $full is gone"

# A link to standard output (as /dev/stdout is): written through to whatever that is, a pipe
# or a full device, and the link stays.
ln -s /proc/self/fd/1 tostdout.$ext
if [ "$kind" != video ]; then # a video file is not written front to back
  {
    produce tostdout.$ext 2 2>err.txt
    echo $? >status.txt
  } | cat >piped.bin
  expect_eq "link to standard output, a pipe: status" 0 "$(cat status.txt)"
  [ -s piped.bin ] || fail "link to standard output, a pipe: nothing came through"
fi
produce tostdout.$ext 2 >"$full" 2>err.txt
expect_eq "link to standard output, a full device: status" 1 "$?"
said "link to standard output, a full device" "No space left on device"
[ -L tostdout.$ext ] || fail "link to standard output: the link is gone"
[ -c "$full" ] || fail "link to standard output: $full is gone"
fresh

# 2. A link to a file: the file it points to is replaced when the output is complete, and the
# link stays a link to it.
echo old >old.$ext
ln -s old.$ext link.$ext
run link.$ext 2
expect_eq "link: status" 0 "$status"
if [ ! -L link.$ext ] || [ "$(readlink link.$ext)" != old.$ext ]; then fail "link: the link is not as it was"; fi
[ "$(cat old.$ext)" != old ] || fail "link: the file it points to was not written"
expect_eq "link: files left" "link.$ext old.$ext" "$(left)"
fresh

# 3. A full disk, played by a file size limit (for root as for anyone): the older file stays.
echo old >out.$ext
(
  ulimit -f 1 # blocks of 512 bytes
  produce out.$ext 10 >stdout.bin 2>err.txt
)
status=$?
expect_eq "full disk: status" 1 "$status"
said "full disk" "out.$ext: "
said "full disk" "File too large"
expect_eq "full disk: the older file" old "$(cat out.$ext)"
expect_eq "full disk: files left" "out.$ext" "$(left)"
fresh

# 4. A missing folder: said at once, the path once, before anything is written. The recorder
# is asked for a long show and a second output besides: neither may come about.
if [ $program = vesmar-record ]; then
  other=--png
  [ "$kind" = png ] && other=--trace
  case $kind in
  video) "$rec" --time 43200 --until 4800 $other other.out --video no-such/out.$ext >stdout.bin 2>err.txt ;;
  *) "$rec" --time 43200 --until 4800 $other other.out "--$kind" no-such/out.$ext >stdout.bin 2>err.txt ;;
  esac
  status=$?
  expect_eq "missing folder: the message" "vesmar-record: no-such/out.$ext: No such file or directory" "$(cat err.txt)"
else
  run no-such/out.$ext
  expect_eq "missing folder: the message" "vesmar-logo: cannot write no-such/out.$ext: No such file or directory" \
    "$(cat err.txt)"
fi
expect_eq "missing folder: status" 1 "$status"
expect_eq "missing folder: files left" "" "$(left)"
fresh

# A name too long for the folder: the same, at once.
long=$(printf '%0300d' 0).$ext
run "$long" 4800
expect_eq "name too long: status" 1 "$status"
said "name too long" "$long: File name too long"
expect_eq "name too long: files left" "" "$(left)"
fresh

# 5. No permission: a folder that cannot be written, holding an older file. Root may write
# anywhere, so as root the row runs as the unprivileged user "nobody", where it can.
mkdir locked && echo old >locked/out.$ext && chmod 555 locked
as_user=""
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work"
  if command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
    as_user="setpriv --reuid=$(id -u nobody) --regid=$(id -g nobody) --clear-groups"
    # shellcheck disable=SC2086
    $as_user test -x "$rec" -a -x "$logo" -a -r vesmar.bin -a -r "$src/logo/vesmar-logo.png" || as_user=none
  else
    as_user=none
  fi
fi
if [ "$as_user" = none ]; then
  echo "no permission: skipped (root, and user nobody cannot run the programs from here)"
else
  # Writes output $1 as this kind, as that user.
  produce_as_user() {
    # shellcheck disable=SC2086
    case $kind in
    video) $as_user "$rec" --time 43200 --until 2 --workers 2 --video "$1" ;;
    trace | png | wav | gif) $as_user "$rec" --time 43200 --until 2 "--$kind" "$1" ;;
    render) $as_user "$logo" render vesmar.bin "$1" ;;
    icon) $as_user "$logo" icon vesmar.bin "$1" --size 64 --from 508 88 104 ;;
    make) $as_user "$logo" make "$src/logo/vesmar-logo.png" "$1" ;;
    esac
  }
  produce_as_user locked/out.$ext >stdout.bin 2>err.txt
  status=$?
  expect_eq "no permission: status" 1 "$status"
  said "no permission" "locked/out.$ext: Permission denied"
  expect_eq "no permission: the older file" old "$(cat locked/out.$ext)"
  expect_eq "no permission: files left" "out.$ext" "$(left locked)"
  # Another user's file in a sticky folder (as /tmp is) cannot be replaced, though it may be
  # written: said at once, the path once. Only root can set this up.
  if [ -n "$as_user" ]; then
    mkdir sticky && chmod 1777 sticky && echo old >sticky/out.$ext && chmod 666 sticky/out.$ext
    produce_as_user sticky/out.$ext >stdout.bin 2>err.txt
    expect_eq "sticky folder: status" 1 "$?"
    said "sticky folder" "$program: $([ $program = vesmar-logo ] && echo 'cannot write ')sticky/out.$ext: Operation not permitted"
    expect_eq "sticky folder: the path said once" 1 "$(grep -o "sticky/out.$ext" err.txt | grep -c '')"
    expect_eq "sticky folder: the older file" old "$(cat sticky/out.$ext)"
    expect_eq "sticky folder: files left" "out.$ext" "$(left sticky)"
  fi
fi
chmod 755 locked
fresh

# 6. A bad input: a data file of the wrong length (a picture that is not one, for make). No
# output comes of it, and the older file stays.
echo old >out.$ext
mkdir bad && head -c 8 vesmar.bin >bad/vesmar.bin
case $kind in
make)
  printf 'not a picture' >bad/picture.png
  "$logo" make bad/picture.png out.$ext >stdout.bin 2>err.txt
  ;;
render | icon)
  mv vesmar.bin good.bin && cp bad/vesmar.bin vesmar.bin
  produce out.$ext 2 >stdout.bin 2>err.txt
  status=$?
  mv good.bin vesmar.bin
  (exit $status)
  ;;
*) (cd bad && produce ../out.$ext 2 >../stdout.bin 2>../err.txt) ;;
esac
status=$?
expect_eq "bad input: status" 1 "$status"
case $kind in
make) said "bad input" "cannot read bad/picture.png" ;;
*) said "bad input" "Data file missing or corrupted!" ;;
esac
expect_eq "bad input: the older file" old "$(cat out.$ext)"
expect_eq "bad input: files left" "bad out.$ext" "$(left)"
expect_eq "bad input: files beside the data file" "vesmar.bin" "$(ls -A bad | grep -v picture.png)"
fresh

# 7. The ending signals while the show is recorded, then SIGKILL: the recorder only (the logo
# maker is done in a moment). Its temporary is ".NAME.XXXXXX" beside the name.
temporaries() { ls -A | grep -c -E "^\.out\.$ext\.[A-Za-z0-9]{6}$"; }
# A recording that lasts until it is ended: another of its outputs goes to a pipe that nobody
# reads, so that it waits once the pipe is full (a whole show's PNG takes a fraction of a
# second: a machine that busy could let it end before the signal). The pipe is held open here.
if [ $program = vesmar-record ]; then
  hold=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-record-hold.XXXXXX") || exit 1
  trap 'rm -rf "$work" "$hold"' EXIT
  mkfifo "$hold/pipe" || exit 1
  exec 9<>"$hold/pipe"
  blocked="--trace -"
  [ "$kind" = trace ] && blocked="--gif -"
fi
# Starts a long recording with signal $1 at its default action (a shell leaves SIGINT ignored
# in what it starts in the background) and waits for its temporary.
start_long() {
  workers=""
  [ "$kind" = video ] && workers="--workers 2"
  # shellcheck disable=SC2086
  env --default-signal="$1" "$rec" --time 43200 --until 4800 $workers "--$kind" out.$ext $blocked \
    >"$hold/pipe" 2>err.txt &
  pid=$!
  tries=0
  while [ "$(temporaries)" -eq 0 ] && [ $tries -lt 1500 ]; do
    sleep 0.02
    tries=$((tries + 1))
  done
  [ "$(temporaries)" -eq 1 ] || fail "$1: no temporary beside out.$ext: $(ls -A)"
}
if [ $program = vesmar-record ]; then
  for row in "TERM 143" "INT 130" "HUP 129"; do
    # shellcheck disable=SC2086
    set -- $row
    echo old >out.$ext
    start_long "$1"
    kill -s "$1" "$pid"
    wait "$pid"
    expect_eq "SIG$1: status" "$2" "$?"
    expect_eq "SIG$1: the older file" old "$(cat out.$ext)"
    expect_eq "SIG$1: files left" "out.$ext" "$(left)"
  done
  # SIGKILL cannot be caught: the temporary stays, and the next recording of the same name
  # clears it away (once it is a moment old, so that it cannot be a file just made).
  start_long TERM
  kill -s KILL "$pid"
  wait "$pid"
  expect_eq "SIGKILL: a temporary left" 1 "$(temporaries)"
  stale=$(ls -A | grep -E "^\.out\.$ext\.")
  touch -d '1 minute ago' "$stale"
  echo "someone else's" >".out.$ext.kept"
  run out.$ext 2
  expect_eq "after SIGKILL: status" 0 "$status"
  expect_eq "after SIGKILL: files left" ".out.$ext.kept out.$ext" "$(left)"
  fresh
else
  echo "signals: not for $kind (the logo maker is done in a moment)"
fi

# 8. Standard output: "-" for every output that can be written front to back, refused for
# the video.
run - 2
case $kind in
video)
  expect_eq "standard output: status" 2 "$status"
  said "standard output" "--video cannot go to standard output"
  ;;
*)
  expect_eq "standard output: status" 0 "$status"
  case $ext in
  png) magic=$(printf '\211PNG' | od -A n -t x1) ;;
  wav) magic=$(printf 'RIFF' | od -A n -t x1) ;;
  gif) magic=$(printf 'GIF8' | od -A n -t x1) ;;
  txt) magic=$(printf 'open' | od -A n -t x1) ;;
  bin) magic=$(head -c 4 "$src/vesmar.bin" | od -A n -t x1) ;;
  esac
  expect_eq "standard output: what it starts with" "$magic" "$(head -c 4 stdout.bin | od -A n -t x1)"
  ;;
esac
expect_eq "standard output: files left" "" "$(left)"

[ "$failures" -eq 0 ] || exit 1
echo "ok: $kind"
