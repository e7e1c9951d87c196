#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The programs as a user meets them once installed: this build installed with `cmake --install`
# into a temporary prefix, started from an empty directory by a user with a home of their own
# and no other copy of the data anywhere the test does not control.
#
# Usage: install_test.sh CASE BUILD-DIR SOURCE-DIR [OUTDIR]
#   tree    the recorder finds the installed data and plays what it plays in the source tree,
#           and so does the installed libretro core; the tree still works once moved; the
#           places the data file is looked for; none found
#   window  the real window of the installed tree under Xvfb shows the title (a screenshot in
#           OUTDIR)
#   deb     the Debian package (built in OUTDIR): lintian, unpacked and played without root (the
#           recorder and the libretro core), its menu entry, AppStream file, manual pages and
#           icons checked by their own tools
set -uo pipefail
case=$1 build=$2 src=$3 out=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xpid="" vpid=""
cleanup() {
  # Only while it still runs: an ended one's number may be another program's by now.
  [ -n "$vpid" ] && jobs -p | grep -qx "$vpid" && kill -KILL "$vpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($case): $*" >&2
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "cmake --install"; }
for f in games/vesmar-record games/vesmar-logo share/games/vesmar/vesmar.bin; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done

# A user of our own: an empty home, XDG directories that hold nothing, started in an empty
# directory that must stay empty.
mkdir -p "$work/home" "$work/empty"
export HOME=$work/home XDG_DATA_DIRS=$work/no-system-data
unset XDG_DATA_HOME VESMAR_DATA
empty_still() { [ -z "$(ls -A "$work/empty")" ] || fail "$1: the working directory got $(ls -A "$work/empty")"; }

# The libretro core and its .info file, where this build's install rules put them (a build
# without the core has neither).
core="" info=""
if [ -f "$build/frontends/libretro/vesmar_libretro.so" ]; then
  core=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")/libretro/vesmar_libretro.so
  info=share/libretro/info/vesmar_libretro.info
fi
# core_plays CORE WHAT [host options]: the tests' own front-end loads CORE from the empty
# directory with no system directory, so the core takes the data of the install it sits in,
# and plays frame 60 (the title) and 300 (a burst) as the build's recorder shows them; its
# report in host.txt, its log in host.log.
core_plays() {
  local c=$1 what=$2 host=$build/tests/libretro/libretro_host n
  shift 2
  [ -x "$host" ] || fail "$what: no test front-end at $host"
  for n in 60 300; do
    [ -f "$work/p$n.png" ] && continue
    (cd "$src" && exec "$build/frontends/record/vesmar-record" --time 43200 --until "$(python3 -c "print(repr($n / 60))")" \
      --png "$work/p$n.png") >/dev/null 2>"$work/rec.txt" || fail "the recorder's frame $n: $(cat "$work/rec.txt")"
  done
  (cd "$work/empty" && exec "$host" "$c" --frames 301 "$@") >"$work/host.txt" 2>"$work/host.log"
  status=$?
}
core_plays_show() {  # core_plays_show CORE WHAT
  core_plays "$1" "$2" --expect 60 "$work/p60.png" --expect 300 "$work/p300.png"
  [ "$status" -eq 0 ] && grep -qx "frame 60 = $work/p60.png" "$work/host.txt" &&
    grep -qx "frame 300 = $work/p300.png" "$work/host.txt" ||
    fail "$2: the core did not play the show: status $status: $(cat "$work/host.txt" "$work/host.log")"
  empty_still "$2, the core"
  echo "$2: the libretro core plays frames 60 and 300"
}

case $case in
tree)
  # The recorder of the installed tree, from the empty directory: out.txt, err.txt, $status.
  record() {  # record PREFIX ARGS...
    local p=$1
    shift
    (cd "$work/empty" && exec "$p/games/vesmar-record" "$@") >"$work/out.txt" 2>"$work/err.txt"
    status=$?
  }
  # The same trace as the build's own recorder plays in the source tree.
  (cd "$src" && exec "$build/frontends/record/vesmar-record" --time 43200 --max-calls 100000 --trace "$work/source.trace") \
    2>"$work/source.err" || fail "the source tree's recording failed: $(cat "$work/source.err")"
  grep -q '^printLine "Data file' "$work/source.trace" && fail "the source tree's recording did not find its data"
  record "$prefix" --time 43200 --max-calls 100000 --trace "$work/installed.trace"
  [ "$status" -eq 0 ] || fail "installed: status $status: $(cat "$work/err.txt")"
  cmp -s "$work/source.trace" "$work/installed.trace" || fail "installed: the trace differs from the source tree's"
  echo "installed: the same $(grep -c '' "$work/installed.trace") calls as in the source tree"
  empty_still installed
  if [ -n "$core" ]; then
    [ -f "$prefix/$core" ] && [ "$(stat -c %a "$prefix/$core")" = 644 ] || fail "installed: no core $core (mode 644)"
    cmp -s "$build/frontends/libretro/vesmar_libretro.info" "$prefix/$info" || fail "installed: no $info as built"
    core_plays_show "$prefix/$core" installed
  fi

  # Moved elsewhere, the tree finds the data beside its programs: a damaged copy there is the
  # one named.
  mv "$prefix" "$work/moved"
  prefix=$work/moved
  bin=$prefix/share/games/vesmar/vesmar.bin
  record "$prefix" --time 43200 --max-calls 100000 --trace "$work/moved.trace"
  [ "$status" -eq 0 ] && cmp -s "$work/source.trace" "$work/moved.trace" || fail "moved: status $status, or another trace"
  [ -z "$core" ] || core_plays_show "$prefix/$core" moved
  cp "$bin" "$work/good.bin"
  head -c 8 "$work/good.bin" >"$bin"
  record "$prefix" --time 43200 --trace -
  [ "$status" -eq 1 ] || fail "moved, damaged: status $status"
  [ "$(head -n 1 "$work/err.txt")" = "vesmar-record: Data file missing or corrupted! ($bin: 8 bytes, 11416 expected)" ] ||
    fail "moved, damaged: $(head -n 1 "$work/err.txt")"
  empty_still "moved, damaged"
  if [ -n "$core" ]; then
    # The core too takes the install's copy before any other place, and names it.
    core_plays "$prefix/$core" "moved, damaged"
    grep -qF "($bin: 8 bytes, 11416 expected)" "$work/host.log" ||
      fail "moved, damaged: the core's log does not name $bin: $(cat "$work/host.log")"
    empty_still "moved, damaged, the core"
  fi

  # Where it looks, in order, with the installed copy gone: a table of where a copy is put,
  # and what the recorder then says (status, and the problem named, if any).
  rm -f "$bin"
  fresh_user() {
    rm -rf "$work/home" "$work/given" "$work/xdg" "$work/empty"
    mkdir -p "$work/home" "$work/empty"
    unset VESMAR_DATA XDG_DATA_HOME
    export XDG_DATA_DIRS=$work/no-system-data
  }
  while IFS='|' read -r what setup want; do
    fresh_user
    eval "$setup" || fail "$what: could not set up"
    record "$prefix" --time 43200 --max-calls 2000 --trace "$work/t.trace"
    got="$status $(sed -n 's/^vesmar-record: Data file missing or corrupted! (\(.*\))$/\1/p' "$work/err.txt")"
    [ "$got" = "$(eval "echo \"$want\"")" ] || fail "$what: [$got], expected [$(eval "echo \"$want\"")]: $(cat "$work/err.txt")"
    empty_still "$what"
    echo "$what: $got"
  done <<'EOF'
$VESMAR_DATA, a file|export VESMAR_DATA=$work/good.bin|0 
$VESMAR_DATA, a directory|mkdir "$work/given" && cp "$work/good.bin" "$work/given/vesmar.bin" && export VESMAR_DATA=$work/given|0 
$VESMAR_DATA, damaged|: >"$work/given" && export VESMAR_DATA=$work/given|1 $work/given: the file is empty, 11416 bytes expected
~/.local/share/vesmar|mkdir -p "$HOME/.local/share/vesmar" && cp "$work/good.bin" "$HOME/.local/share/vesmar/vesmar.bin"|0 
$XDG_DATA_HOME over ~/.local/share|mkdir -p "$work/xdg/vesmar" "$HOME/.local/share/vesmar" && cp "$work/good.bin" "$work/xdg/vesmar/vesmar.bin" && : >"$HOME/.local/share/vesmar/vesmar.bin" && export XDG_DATA_HOME=$work/xdg|0 
$XDG_DATA_DIRS|mkdir -p "$work/xdg/games/vesmar" && cp "$work/good.bin" "$work/xdg/games/vesmar/vesmar.bin" && export XDG_DATA_DIRS=/nowhere:$work/xdg|0 
EOF

  # Nothing anywhere: status 1, every place listed in order, nothing made.
  fresh_user
  record "$prefix" --time 43200 --trace -
  configured=$(sed -n 's/^vesmar-record:   \(.*\) (the installed data directory)$/\1/p' "$work/err.txt")
  if [ "$status" -eq 0 ]; then
    echo "note: a copy installed on this machine for this build's prefix was found; not hidden here"
  else
    expect="vesmar-record: Data file missing or corrupted! (vesmar.bin not found)
vesmar-record: looked in these places, in this order:
vesmar-record:   ./vesmar.bin (the working directory)
vesmar-record:   $HOME/.local/share/vesmar/vesmar.bin (\$XDG_DATA_HOME unset: ~/.local/share)
vesmar-record:   $work/no-system-data/games/vesmar/vesmar.bin (\$XDG_DATA_DIRS)
vesmar-record:   $prefix/share/games/vesmar/vesmar.bin (beside the program)
vesmar-record:   $configured (the installed data directory)"
    [ -n "$configured" ] && [ "$(head -n 7 "$work/err.txt")" = "$expect" ] || fail "none: stderr says
$(cat "$work/err.txt")"
    [ "$(tail -n 3 "$work/out.txt" | paste -s -d '|')" = 'clearScreen|printLine "Data file missing or corrupted!"|endShow' ] ||
      fail "none: the trace ends $(tail -n 3 "$work/out.txt")"
    echo "none: status 1, the places listed"
  fi
  empty_still none
  ;;

window)
  # shellcheck source=tests/sdl/lib.sh
  . "$src/tests/sdl/lib.sh"
  mkdir -p "$out"
  vesmar=$prefix/games/vesmar
  start_x
  launch "$work/empty" /dev/null
  vpid=$lpid
  wid=$(window_of "$vpid")
  [ -n "$wid" ] || fail "no window appeared: $(cat "$work/empty.stderr")"
  # The frame and the logo stand still for the first 1.98 s of the show: the shot that found
  # the frame, and more as fast as they come until the pause is over whenever it began, are
  # checked afterwards (a check between shots would step over the pause on a busy machine,
  # where the start is known only to a second or so); one of them shows the title.
  show_started "$wid" "$vpid"
  cp "$work/start.png" "$work/title-0.png"
  n=0
  while [ "$(ms)" -lt $((s_hi + 2500)) ]; do
    n=$((n + 1))
    shot "$wid" "$work/title-$n.png"
  done
  for i in $(seq 0 "$n"); do
    if python3 "$src/tests/sdl/picture_check.py" title "$work/title-$i.png" "$src/vesmar.bin" >"$work/check.txt"; then
      cp "$work/title-$i.png" "$out/installed-title.png"
      cat "$work/check.txt"
      break
    fi
    [ "$i" -lt "$n" ] || { cat "$work/check.txt"; fail "the installed window does not show the title (in $((n + 1)) shots)"; }
  done
  kill -TERM "$vpid"
  ends_within "$vpid" 5
  vpid=""
  [ "$rc" -eq 0 ] || fail "SIGTERM: status $rc"
  [ ! -s "$work/empty.stderr" ] || fail "wrote on stderr: $(cat "$work/empty.stderr")"
  empty_still window
  ;;

deb)
  # The package as scripts/make-deb.sh makes it (its own build, kept in OUTDIR between runs).
  deb=$("$src/scripts/make-deb.sh" "$out") || fail "make-deb.sh failed"
  echo "package: $deb"
  # lintian: no errors, no warnings; what it says at all levels is shown.
  lintian --info --display-info --pedantic "$deb" >"$work/lintian.txt" 2>&1
  sed 's/^/lintian: /' "$work/lintian.txt"
  ! grep -Eq '^[EW]: ' "$work/lintian.txt" || fail "lintian reports errors or warnings"
  grep -Eq '^(E|W|I|P|N|O|X|C|M): |^running with root' -v "$work/lintian.txt" &&
    fail "lintian said something unexpected"
  dpkg-deb -f "$deb" Section | grep -qx games || fail "not in section games"
  dpkg-deb -f "$deb" Depends | grep -q 'libsdl2' || fail "no dependency on SDL: $(dpkg-deb -f "$deb" Depends)"

  # Unpacked without root, the recorder plays from there what the source tree plays.
  dpkg-deb -x "$deb" "$work/root"
  usr=$work/root/usr
  core=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libretro/vesmar_libretro.so
  dpkg-deb -c "$deb" >"$work/contents.txt" || fail "dpkg-deb -c"
  grep -Eq "^-rw-r--r-- root/root .* \./usr/$core\$" "$work/contents.txt" || fail "no /usr/$core (mode 644)"
  [ -f "$usr/$info" ] || fail "no /usr/$info"
  for program in "$usr"/games/* "$usr/$core"; do
    file -b "$program" | grep -q ', stripped' || fail "$program is not stripped"
  done
  (cd "$src" && exec "$build/frontends/record/vesmar-record" --time 43200 --max-calls 100000 --trace "$work/source.trace") \
    2>/dev/null || fail "the source tree's recording failed"
  (cd "$work/empty" && exec "$usr/games/vesmar-record" --time 43200 --max-calls 100000 --trace "$work/deb.trace") \
    2>"$work/err.txt" || fail "the unpacked recorder failed: $(cat "$work/err.txt")"
  cmp -s "$work/source.trace" "$work/deb.trace" || fail "the unpacked recorder plays another show"
  empty_still deb
  core_plays_show "$usr/$core" "unpacked"

  # The menu entry, the AppStream file and the manual pages as their own tools read them.
  desktop-file-validate "$usr"/share/applications/*.desktop || fail "desktop-file-validate"
  grep -qx 'Categories=Game;Amusement;' "$usr"/share/applications/*.desktop || fail "categories"
  appstreamcli validate --no-net --pedantic "$usr"/share/metainfo/*.metainfo.xml >"$work/appstream.txt" 2>&1 ||
    fail "appstreamcli: $(cat "$work/appstream.txt")"
  for page in "$usr"/share/man/man6/*.6.gz; do
    zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>"$work/groff.txt" || fail "$page: groff failed"
    [ ! -s "$work/groff.txt" ] || fail "$page: $(cat "$work/groff.txt")"
  done
  [ "$(ls "$usr"/share/man/man6/)" = "$(printf '%s\n' vesmar-logo.6.gz vesmar-record.6.gz vesmar.6.gz)" ] ||
    fail "manual pages: $(ls "$usr"/share/man/man6/)"
  for size in 48 64 128 256; do
    icon=$usr/share/icons/hicolor/${size}x${size}/apps/io.github.vesmar.vesmar.png
    file -b "$icon" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" || fail "icon $size: $(file -b "$icon")"
  done
  ;;

*)
  fail "no such case"
  ;;
esac
echo "PASS ($case)"
