#!/usr/bin/env bash
# The program with its output left to choose (SDL_AUDIODRIVER unset) on a real PulseAudio server
# that has no sink: it says one line and plays silently, without entering another driver that
# would meet the same server; it sounds once a sink is loaded, goes on silently when the only
# sink is unloaded while a note is held, and sounds again when one comes back. Under the
# sanitizers too: no fault, each event said once, status 0 on SIGTERM.
#
#     no_sink_test.sh CGAPIANO
#
# Exit status 77 (skipped) when Xvfb or PulseAudio is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"
. "$(dirname "$0")/pulse_server.sh"

add_sink() {
  pactl load-module module-null-sink sink_name=rec rate=48000 channels=1 >/dev/null &&
    pactl set-default-sink rec
}

record() {  # FILE: the sink's monitor, until `recorder` is ended
  parec -d rec.monitor --raw --format=s16le --rate=48000 --channels=1 --latency-msec=10 >"$1" \
    2>>parec.txt &
  recorder=$!
  sleep 2.2  # a null sink's first long block, as in the other sound tests
}

session() {
  cd "$work" || return 1
  start_pulseaudio "$XDG_RUNTIME_DIR/pa.log" --no-sink || { echo "PulseAudio did not start"; return 1; }
  env -u SDL_AUDIODRIVER -u CGAPIANO_AUDIO ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$program" >stdout.txt 2>stderr.txt &
  local pid=$! wid=""
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared"; kill "$pid"; return 1; }
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  at() { screen_at "$WIDTH" "$HEIGHT" "$1" "$2"; }
  click() {  # X HOLD
    xdotool mousemove --window "$wid" $(at "$1" 100) mousedown 1
    sleep "$2"
    xdotool mouseup 1
  }
  sleep 1
  click 160 0.5  # the start-up tune cut, silently
  click 190 0.2
  kill -0 "$pid" 2>/dev/null || { echo "the program ended on a server without a sink"; return 1; }
  # A sink comes: the program finds it by itself.
  add_sink || { echo "no sink could be loaded"; kill "$pid"; return 1; }
  record first.raw
  for x in 190 150 230; do click "$x" 0.2; done
  # The only sink unloaded while a note is held.
  xdotool mousemove --window "$wid" $(at 190 100) mousedown 1
  sleep 0.5
  pactl unload-module module-null-sink
  sleep 0.5
  xdotool mouseup 1
  kill "$recorder" 2>/dev/null
  click 150 0.2
  kill -0 "$pid" 2>/dev/null || { echo "the program ended when the sink went away"; return 1; }
  add_sink || { echo "no sink could be loaded again"; kill "$pid"; return 1; }
  record back.raw
  for x in 190 150 230; do click "$x" 0.2; done
  sleep 0.5
  kill -TERM "$pid"
  wait "$pid"
  echo "status $?" >status.txt
  kill "$recorder" 2>/dev/null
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
n=$(grep -c "^cgapiano: no audio device (PulseAudio: .*); playing silently$" "$work/stderr.txt")
[[ $n == 1 ]] || fail "the missing sink was said $n times, not once as PulseAudio's answer"
n=$(grep -c "went away" "$work/stderr.txt")
[[ $n == 1 ]] || fail "the sink's loss was said $n times, not once"
n=$(grep -vc "^cgapiano: " "$work/stderr.txt")
[[ $n == 0 ]] || fail "$n lines on standard error that are not the program's own"
sounding() {  # FILE: samples that are not silent
  od -An -v -td2 -w2 "$1" 2>/dev/null | awk '$1 > 1000 || $1 < -1000 { n++ } END { print n + 0 }'
}
for part in first back; do
  n=$(sounding "$work/$part.raw")
  echo "$part sink: $n sounding samples"
  ((n > 4800)) || fail "no sound reached the $part sink"
done
((failed == 0)) && echo "played silently without a sink, and sounded on each sink that came"
exit $failed
