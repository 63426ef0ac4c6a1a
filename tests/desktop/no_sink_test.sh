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
. "$(dirname "$0")/program.sh"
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
  start_program || return 1
  sleep 1
  click 160 100 0.5  # the start-up tune cut, silently
  click 190 100 0.2
  kill -0 "$pid" 2>/dev/null || { echo "the program ended on a server without a sink"; return 1; }
  # A sink comes: the program finds it by itself.
  add_sink || { echo "no sink could be loaded"; kill "$pid"; return 1; }
  record first.raw
  for x in 190 150 230; do click "$x" 100 0.2; done
  # The only sink unloaded while a note is held.
  xdotool mousemove --window "$wid" $(at 190 100) mousedown 1
  sleep 0.5
  pactl unload-module module-null-sink
  sleep 0.5
  xdotool mouseup 1
  kill "$recorder" 2>/dev/null
  click 150 100 0.2
  kill -0 "$pid" 2>/dev/null || { echo "the program ended when the sink went away"; return 1; }
  add_sink || { echo "no sink could be loaded again"; kill "$pid"; return 1; }
  record back.raw
  for x in 190 150 230; do click "$x" 100 0.2; done
  sleep 0.5
  end_program
  kill "$recorder" 2>/dev/null
  pulseaudio --kill
}

if [[ ${1:-} == --session ]]; then
  program=$2 work=$3
  session
  exit
fi

program=$1
needs xvfb-run xdotool pulseaudio parec pactl
private_work
in_display "$program" "$work"
ended_well
n=$(grep -c "^cgapiano: no audio device (PulseAudio: .*); playing silently$" "$work/stderr.txt")
[[ $n == 1 ]] || fail "the missing sink was said $n times, not once as PulseAudio's answer"
said_once "audio device went away"
own_lines_only
for part in first back; do heard "$work/$part.raw" "$part sink"; done
((failed == 0)) && echo "played silently without a sink, and sounded on each sink that came"
exit $failed
