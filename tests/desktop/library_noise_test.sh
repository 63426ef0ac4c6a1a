#!/usr/bin/env bash
# The program's standard error holds only its own lines where the sound libraries have much to
# say: with a HOME that cannot be written and no XDG_RUNTIME_DIR (libpulse cannot make its
# directories; no server is found, nor a sound card for ALSA, nor a MIDI sequencer), and on SDL's
# ALSA driver through ALSA's PulseAudio plug-in while the program is stopped under a held note
# (ALSA recovers from the underrun). In either build.
#
#     library_noise_test.sh CGAPIANO
#
# Exit status 77 (skipped) when Xvfb or PulseAudio is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"
. "$(dirname "$0")/pulse_server.sh"

# run NAME ENV...: the program under the environment given (env's -u first, then assignments),
# a note held and the program stopped four times under it (ALSA reports only some of its
# underruns), then SIGTERM; its standard error in NAME.txt, its status in NAME.status.
run() {
  local name=$1
  shift
  env -u SDL_AUDIODRIVER -u CGAPIANO_AUDIO -u PULSE_LOG -u PULSE_LOG_SYSLOG -u PULSE_LOG_JOURNAL \
    "$@" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$program" \
    >"$work/$name.out" 2>"$work/$name.txt" &
  local pid=$! wid=""
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared"; kill "$pid"; return 1; }
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  sleep 1
  xdotool mousemove --window "$wid" $(screen_at "$WIDTH" "$HEIGHT" 160 180) click 1
  sleep 0.5
  xdotool mousemove --window "$wid" $(screen_at "$WIDTH" "$HEIGHT" 190 100) mousedown 1
  sleep 0.5
  for _ in 1 2 3 4; do
    kill -STOP "$pid"
    sleep 0.1
    kill -CONT "$pid"
    sleep 0.5
  done
  xdotool mouseup 1
  sleep 0.3
  kill -TERM "$pid"
  wait "$pid"
  echo $? >"$work/$name.status"
}

session() {
  cd "$work" || return 1
  : >"$work/home"  # a file: no directory can be made in it, by root either
  run unwritable_home -u XDG_RUNTIME_DIR HOME="$work/home" || return 1
  export XDG_RUNTIME_DIR=$work/run
  start_pulseaudio "$XDG_RUNTIME_DIR/pa.log" || { echo "PulseAudio did not start"; return 1; }
  # A recorder at a short latency keeps the null sink waking often, as a desktop's sink does: left
  # to itself it sleeps for two seconds once the stream has run dry.
  parec -d rec.monitor --raw --latency-msec=10 >/dev/null 2>&1 &
  local recorder=$!
  sleep 2.2
  run alsa_underrun HOME="$work/alsa" XDG_CONFIG_HOME="$work/alsa/.config" SDL_AUDIODRIVER=alsa
  kill "$recorder"
  pulseaudio --kill
}

if [[ ${1:-} == --session ]]; then
  program=$2 work=$3
  session
  exit
fi

program=$1
for c in xvfb-run xdotool pulseaudio parec; do
  command -v $c >/dev/null || { echo "$c is missing: skipped"; exit 77; }
done
work=$(mktemp -d)
mkdir -m 700 "$work/run"
trap 'XDG_RUNTIME_DIR=$work/run pulseaudio --kill 2>/dev/null; rm -rf "$work"' EXIT
XDG_RUNTIME_DIR=$work/run alsa_home "$work/alsa" ||
  { echo "ALSA's PulseAudio plug-in is missing: skipped"; exit 77; }
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --session "$program" "$work"
failed=0
for name in unwritable_home alsa_underrun; do
  echo "== $name"
  cat "$work/$name.txt" 2>/dev/null
  [[ -f $work/$name.status ]] || { echo "FAIL: the run did not finish"; failed=1; continue; }
  status=$(cat "$work/$name.status")
  [[ $status == 0 ]] || { echo "FAIL: cgapiano ended with status $status on SIGTERM"; failed=1; }
  n=$(grep -vc "^cgapiano: " "$work/$name.txt")
  [[ $n == 0 ]] || { echo "FAIL: $n lines on standard error that are not the program's own"; failed=1; }
done
n=$(grep -c "ran dry" "$work/alsa_underrun.txt")
[[ $n == 1 ]] || { echo "FAIL: the underruns were said $n times, not once"; failed=1; }
((failed == 0)) && echo "standard error held only the program's own lines"
exit $failed
