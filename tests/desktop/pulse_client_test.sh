#!/usr/bin/env bash
# The program's own PulseAudio client under the sanitizers, on a real server started here in a
# private runtime directory: the start-up tune cut, clicks while the stream plays and after it
# has paused in a silence, a held note while the program is stopped for longer than the
# server's buffer, the server killed and started again, then SIGTERM. Timing is the release
# build's test; this one holds that no fault is reported, sound reaches the server before and
# after its loss, running dry and the loss are each said once, and the status is 0.
#
#     pulse_client_test.sh CGAPIANO
#
# Exit status 77 (skipped) when Xvfb or PulseAudio is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"
. "$(dirname "$0")/pulse_server.sh"

start_server() { start_pulseaudio "$XDG_RUNTIME_DIR/pa.log"; }

record() {  # FILE: the sink's monitor, until `recorder` is ended
  parec -d rec.monitor --raw --format=s16le --rate=48000 --channels=1 --latency-msec=10 >"$1" &
  recorder=$!
}

session() {
  cd "$work" || return 1
  start_server || { echo "PulseAudio did not start"; return 1; }
  record main.raw
  sleep 2.2  # the null sink's first long block, as in the release build's test
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=pulseaudio \
    "$program" >stdout.txt 2>stderr.txt &
  local pid=$! wid=""
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared"; kill "$pid"; return 1; }
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  at() { screen_at "$WIDTH" "$HEIGHT" "$1" "$2"; }
  click() {  # X Y HOLD
    xdotool mousemove --window "$wid" $(at "$1" "$2") mousedown 1
    sleep "$3"
    xdotool mouseup 1
  }
  sleep 1
  click 160 180 0.5
  for x in 190 150 230; do click "$x" 100 0.2; done
  sleep 2.5
  click 190 100 0.2
  # A held note while the program is stopped twice for longer than the server's buffer: the
  # server runs dry, and is asked for more.
  xdotool mousemove --window "$wid" $(at 190 100) mousedown 1
  sleep 0.3
  for _ in 1 2; do
    kill -STOP "$pid"
    sleep 0.05
    kill -CONT "$pid"
    sleep 0.3
  done
  xdotool mouseup 1
  sleep 0.3
  kill "$recorder"
  pulseaudio --kill
  sleep 1
  click 190 100 0.2
  start_server || { echo "PulseAudio did not start again"; kill "$pid"; return 1; }
  record back.raw
  sleep 3
  for x in 190 150 230; do click "$x" 100 0.2; done
  sleep 0.5
  kill -TERM "$pid"
  wait "$pid"
  echo "status $?" >status.txt
  kill "$recorder"
  pulseaudio --kill
}

if [[ ${1:-} == --session ]]; then
  program=$2 work=$3
  session
  exit
fi

program=$1
for c in xvfb-run xdotool pulseaudio parec pactl; do
  command -v $c >/dev/null || { echo "$c is missing: skipped"; exit 77; }
done
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
trap 'pulseaudio --kill 2>/dev/null; rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --session "$program" "$work"
cat "$work/stderr.txt" 2>/dev/null
failed=0
fail() {
  echo "FAIL: $1"
  failed=1
}
[[ -f $work/status.txt ]] || { echo "the session did not finish"; exit 1; }
status=$(cat "$work/status.txt")
[[ $status == "status 0" ]] || fail "cgapiano ended with $status on SIGTERM"
! grep -q "ERROR: AddressSanitizer\|runtime error" "$work/stderr.txt" ||
  fail "the sanitizers reported a fault"
for said in "went away" "ran dry"; do
  n=$(grep -c "$said" "$work/stderr.txt")
  [[ $n == 1 ]] || fail "\"$said\" was said $n times, not once"
done
sounding() {  # FILE: samples that are not silent
  od -An -v -td2 -w2 "$1" 2>/dev/null | awk '$1 > 1000 || $1 < -1000 { n++ } END { print n + 0 }'
}
for part in main back; do
  n=$(sounding "$work/$part.raw")
  echo "$part recording: $n sounding samples"
  ((n > 4800)) || fail "no sound reached the server in the $part recording"
done
((failed == 0)) && echo "ran to the end on PulseAudio under the sanitizers"
exit $failed
