# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=bash
# Shared by window_test.sh and bench/figures.sh: a real sound server of our own with a null
# sink, run as an unprivileged user in a scratch folder, and a capture of the sink's monitor.
# Needs $work (a scratch folder, made reachable for that user here) and `fail`.
#
#   start_sound_server pulse|pipewire  sets as_user (a command prefix that runs as the user) and
#                                      client_env (the environment a client of the server needs)
#   start_capture FILE STAMPS          parec of the monitor into FILE (a WAV, mono, 16 bits,
#                                      $capture_rate), with the monotonic arrival of its blocks
#                                      in STAMPS (speaker_tap.py stamp)
#   restart_sound_server [DRIVER]      ends the server the window talks to (PulseAudio, or
#                                      PipeWire's PulseAudio service; with DRIVER pipewire, PipeWire
#                                      itself and all it runs) and starts it again
#   stop_sound_server                  ends the capture and the server
ss_pids=() ss_pw_pids=() capture_pids=() parec_pids=() capture_rate=44100 capture_latency=10
as_user=() client_env=() ss_nice=() user_env=() ss_kind="" ss_server_pid=""

ss_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

start_sound_server() {
  local kind=$1 home="$work/soundhome"
  ss_kind=$kind
  mkdir -p "$home/run" "$home/pulse"
  chmod 755 "$work"
  chmod 700 "$home/run"
  if [ "$(id -u)" -eq 0 ]; then
    # Sound servers refuse or misbehave as root: run them, and their clients, as nobody.
    command -v setpriv >/dev/null || fail "setpriv is needed to run the sound server as a user"
    chown -R 65534:65534 "$home"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    # A desktop lets its sound go ahead of ordinary work (a real-time kit grants the server
    # the nice level it asks for, -11, and SDL's audio thread its own); as root we can give
    # the server and the show that much from the start.
    ss_nice=(nice -n "${SS_NICE:--11}")
  fi
  user_env=(env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run")
  client_env=(HOME="$home" XDG_RUNTIME_DIR="$home/run" PULSE_SERVER="unix:$home/pulse/native")
  case $kind in
  pulse)
    cat >"$home/null.pa" <<PA
load-module module-null-sink sink_name=nullsink
load-module module-null-sink sink_name=othersink
set-default-sink nullsink
load-module module-native-protocol-unix auth-anonymous=1 socket=$home/pulse/native
PA
    chmod 644 "$home/null.pa"  # for the server's user, whatever the umask
    "${ss_nice[@]}" "${as_user[@]}" "${user_env[@]}" pulseaudio -n -F "$home/null.pa" --daemonize=no --exit-idle-time=-1 \
      --log-target=file:"$home/pulse.log" >/dev/null 2>&1 &
    ss_server_pid=$!
    ss_pids+=($!)
    ;;
  pipewire)
    # Its capture of a monitor in blocks of 10 ms drops blocks now and then.
    capture_latency=40
    "${as_user[@]}" "${user_env[@]}" dbus-daemon --session --address="unix:path=$home/run/bus" --nofork \
      >/dev/null 2>&1 &
    ss_pids+=($!)
    user_env+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$home/run/bus")
    client_env+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$home/run/bus")
    client_env=("${client_env[@]/PULSE_SERVER=*/PULSE_SERVER=unix:$home/run/pulse/native}")
    start_pipewire
    ;;
  *) fail "unknown sound server $kind" ;;
  esac
  sound_server_up
}

# PipeWire, its session manager and its PulseAudio service (the server the window talks to
# through PulseAudio's library); their logs get SUFFIX.
start_pipewire() {
  local home="$work/soundhome" prog suffix=${1:-}
  ss_pw_pids=()
  for prog in pipewire wireplumber pipewire-pulse; do
    "${ss_nice[@]}" "${as_user[@]}" "${user_env[@]}" "$prog" >"$home/$prog$suffix.log" 2>&1 &
    ss_server_pid=$!
    ss_pids+=($!)
    ss_pw_pids+=($!)
    sleep 0.5
  done
}

# Waits for the server to answer and gives it its null sinks.
sound_server_up() {
  # Up in a moment on an idle machine; a busy one may take some seconds.
  local ok="" until=$(($(ms) + 30000)) kind=$ss_kind
  while [ "$(ms)" -lt "$until" ]; do
    if "${as_user[@]}" env "${client_env[@]}" pactl info >/dev/null 2>&1; then ok=1; break; fi
    sleep 0.1
  done
  [ -n "$ok" ] || fail "the $kind server did not start"
  if [ "$kind" = pipewire ]; then
    "${as_user[@]}" env "${client_env[@]}" pactl load-module module-null-sink sink_name=nullsink >/dev/null ||
      fail "no null sink on pipewire"
    "${as_user[@]}" env "${client_env[@]}" pactl load-module module-null-sink sink_name=othersink >/dev/null
    "${as_user[@]}" env "${client_env[@]}" pactl set-default-sink nullsink
  fi
}

restart_sound_server() {
  local home="$work/soundhome" p q ends=("$ss_server_pid")
  [ "$ss_kind" = pipewire ] && [ "${1:-}" = pipewire ] && ends=("${ss_pw_pids[@]}")
  for p in "${ends[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${ends[@]}"; do
    wait "$p" 2>/dev/null
    for q in "${!ss_pids[@]}"; do [ "${ss_pids[$q]}" = "$p" ] && unset "ss_pids[$q]"; done
  done
  if [ "$ss_kind" = pipewire ] && [ "${1:-}" = pipewire ]; then
    start_pipewire 2
  else
    if [ "$ss_kind" = pulse ]; then
      "${ss_nice[@]}" "${as_user[@]}" "${user_env[@]}" pulseaudio -n -F "$home/null.pa" --daemonize=no \
        --exit-idle-time=-1 --log-target=file:"$home/pulse2.log" >/dev/null 2>&1 &
    else
      "${ss_nice[@]}" "${as_user[@]}" "${user_env[@]}" pipewire-pulse >"$home/pipewire-pulse2.log" 2>&1 &
    fi
    ss_server_pid=$!
    ss_pids+=($!)
  fi
  sound_server_up
}

# The monotonic clock, seconds (the clock the window's timing log and the capture use).
monotonic() { python3 -c 'import time; print(f"{time.monotonic():.6f}")'; }

start_capture() {
  local file=$1 stamps=$2 sink=${3:-nullsink} pidfile="$work/parec.${#capture_pids[@]}.pid"
  rm -f "$pidfile"
  # shellcheck disable=SC2016
  sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" "${as_user[@]}" env "${client_env[@]}" \
    parec -d "$sink.monitor" --rate=$capture_rate --channels=1 --format=s16le --latency-msec="$capture_latency" --raw |
    python3 "$ss_here/speaker_tap.py" stamp "$file" "$stamps" $capture_rate &
  capture_pids+=($!)
  for _ in $(seq 100); do [ -s "$pidfile" ] && break; sleep 0.1; done
  parec_pids+=("$(cat "$pidfile" 2>/dev/null)")
}

# Ends the captures: parec ends, the stamping reader sees the end of its input and writes what
# it has.
stop_captures() {
  local p
  for p in "${parec_pids[@]}"; do [ -n "$p" ] && kill "$p" 2>/dev/null; done
  for p in "${capture_pids[@]}"; do wait "$p" 2>/dev/null; done
  capture_pids=() parec_pids=()
}

stop_sound_server() {
  local p
  stop_captures
  for p in "${ss_pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${ss_pids[@]}"; do wait "$p" 2>/dev/null; done
  ss_pids=()
}

# title_through SERVER DRIVER BINARY OUT [LOADED] [DISTURB]: the window's title through a sound
# server of its own, as the server's user would run it: BINARY with the repository's vesmar.bin,
# SDL's audio driver DRIVER, a capture of the null sink, a point of the window watched on the
# screen, the window's timing log, and the recorder's sound beside it; LOADED runs one busy loop
# per core meanwhile. DISTURB, 5.1 s into the show (a switch 6.0 s): suspend (the sink, 3 s), stop (the program, SIGSTOP for
# 5 s), switch (the default sink to another, captured too), restart (the server, captured again
# once it is back; and so the sink after a suspend: with DRIVER pipewire, PipeWire itself). Leaves in OUT: capture.wav and stamps (and capture2.wav, stamps2 after a
# switch or restart), probe, timing, quiet (when the disturbance began and ended, monotonic),
# record.wav and trace (the recorder's sound and calls of the same show), cpu (CPU seconds per
# second of the title), status, stderr. Needs an X display,
# $VESMAR_RECORD, $VESMAR_BIN and $SCREEN_PROBE.
title_through() {
  local server=$1 driver=$2 binary=$3 out=$4 loaded=${5:-} disturb=${6:-} show="$work/show" pid t0 c0 c1 busy=() p
  local id probe extra=0 from until start
  mkdir -p "$out" "$show"
  chmod 755 "$show"
  cp "$binary" "$show/vesmar"
  cp "$VESMAR_BIN" "$show/vesmar.bin"
  chmod 755 "$show/vesmar"
  chmod 644 "$show/vesmar.bin"
  start_sound_server "$server"
  # What sees the picture as far ahead of ordinary work as what makes it: a flash the X server
  # or the watch of the window's point is late to show or to see is not the window's.
  if [ ${#ss_nice[@]} -gt 0 ] && [ -n "${xpid:-}" ]; then renice -n "${SS_NICE:--11}" -p "$xpid" >/dev/null; fi
  start_capture "$out/capture.wav" "$out/stamps"
  [ "$disturb" = switch ] && start_capture "$out/capture2.wav" "$out/stamps2" othersink
  # The monitor of an idle null sink takes a while to reach the capture.
  sleep 3
  if [ -n "$loaded" ]; then
    # One a core (BUSY_LOOPS: rows side by side share the cores out).
    for _ in $(seq "${BUSY_LOOPS:-$(nproc)}"); do
      sh -c 'while :; do :; done' &
      busy+=($!)
    done
  fi
  (cd "$show" && exec "${ss_nice[@]}" "${as_user[@]}" env "${client_env[@]}" DISPLAY="$DISPLAY" SDL_AUDIODRIVER="$driver" \
    VESMAR_TIMING_FD=3 ./vesmar 3>"$out/timing" 2>"$out/stderr" >/dev/null) &
  pid=$!
  # The show starts once its window is up: the times below count from there, not from a start
  # that a busy machine may slow.
  id=$(window_of "$pid")
  [ -n "$id" ] || fail "no window appeared"
  t0=$(ms)
  "${ss_nice[@]}" "$SCREEN_PROBE" "$id" 2 3 40 >"$out/probe" &
  probe=$!
  # The title: 2 s, the logo's tone, 2 s, 147 passes of 1.1 ticks (8.9 s).
  sleep_until $((t0 + 1000))
  c0=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)
  if [ -n "$disturb" ]; then
    # 5.1 s into the show on its own clock (the logo's tone in its timing log), not the
    # window's: a start that a busy machine slows must not take the flashes before the
    # disturbance with it. The bursts flash every 423 ms from 3.96 s, each in a colour drawn at
    # random, black (unseen) one time in 64: by 5.1 s three are heard, enough for what is judged
    # after the disturbance to leave nine flashes or more; a switch, judged before it too, waits
    # until five are heard (6.0 s), so that three seen is all but certain.
    mono_start
    local origin="" give_up=$(($(ms) + 20000)) at=5100
    [ "$disturb" = switch ] && at=6000
    until origin=$(log_origin "$out/timing") && [ -n "$origin" ]; do
      [ "$(ms)" -lt "$give_up" ] || fail "no tone in the window's timing log"
      sleep 0.02
    done
    sleep_until $((origin + at + mono_offset_ms))
    from=$(monotonic)
    case $disturb in
    suspend)
      "${as_user[@]}" env "${client_env[@]}" pactl suspend-sink nullsink 1
      sleep 3
      "${as_user[@]}" env "${client_env[@]}" pactl suspend-sink nullsink 0
      # A monitor that was suspended gives what follows late: a capture of its own from here.
      start_capture "$out/capture2.wav" "$out/stamps2"
      ;;
    stop)
      kill -STOP "$pid"
      sleep 5
      kill -CONT "$pid"
      extra=5000
      ;;
    switch)
      "${as_user[@]}" env "${client_env[@]}" pactl set-default-sink othersink
      # A stream that keeps to the sink it was on is moved as a listener would move it.
      "${as_user[@]}" env "${client_env[@]}" pactl list short sink-inputs | while read -r input _; do
        "${as_user[@]}" env "${client_env[@]}" pactl move-sink-input "$input" othersink
      done
      ;;
    restart)
      restart_sound_server "$driver"
      start_capture "$out/capture2.wav" "$out/stamps2"
      ;;
    esac
    until=$(monotonic)
    echo "$from $until" >"$out/quiet"
  fi
  sleep_until $((t0 + 13500 + extra))
  c1=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)
  sleep_until $((t0 + 15500 + extra))
  awk -v a="$c0" -v b="$c1" -v hz="$(getconf CLK_TCK)" -v s=$((12500 + extra)) \
    'BEGIN { printf "%.4f\n", (b - a) / hz / (s / 1000) }' >"$out/cpu"
  kill -TERM "$probe" 2>/dev/null
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  echo $? >"$out/status"
  wait "$probe" 2>/dev/null
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${busy[@]}"; do wait "$p" 2>/dev/null; done
  sleep 0.5
  stop_sound_server
  # The same show as the recorder plays it: from the time of day the window's show read.
  start=$(awk '$1 == "start" { print $2; exit }' "$out/timing")
  (cd "$show" && "$VESMAR_RECORD" ${start:+--time "$start"} --until 16 --wav "$out/record.wav" --trace "$out/trace" \
    2>/dev/null)
}
