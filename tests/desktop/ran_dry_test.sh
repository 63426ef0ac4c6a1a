#!/usr/bin/env bash
# A note held through SDL's ALSA driver, ALSA's default device pointed at a private PulseAudio
# server through ALSA's PulseAudio plug-in, while the program is stopped three times for 50 ms:
# each stop runs the device dry, and the larger device that takes its place must leave no hole of
# its own in the note (the sink's monitor is recorded with every chunk's arrival time). Running
# dry is said once, and standard error holds only the program's own lines (ALSA's own report of
# the underrun included).
#
#     ran_dry_test.sh CGAPIANO CAPTURE_CHECK STAMP
#
# Exit status 77 (skipped) when Xvfb, PulseAudio or the plug-in is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"
. "$(dirname "$0")/program.sh"
. "$(dirname "$0")/pulse_server.sh"

wall() { date +%s%N; }

session() {
  cd "$work" || return 1
  start_pulseaudio "$XDG_RUNTIME_DIR/pa.log" || { echo "PulseAudio did not start"; return 1; }
  parec -d rec.monitor --raw --format=s16le --rate=48000 --channels=1 --latency-msec=2 \
    2>parec.txt | "$stamp" main.raw main.idx &
  local recorder=$!
  sleep 2.2  # the null sink's first long block, as in the other sound tests
  start_program HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" SDL_AUDIODRIVER=alsa ||
    return 1
  sleep 1
  click 160 180 0.1
  sleep 0.5
  xdotool mousemove --window "$wid" $(at 190 100)
  wall >hold.times
  xdotool mousedown 1
  sleep 0.6
  for _ in 1 2 3; do
    wall >>stalls.times
    kill -STOP "$pid"
    sleep 0.05
    kill -CONT "$pid"
    wall >>stalls.times
    sleep 0.6
  done
  wall >>hold.times
  xdotool mouseup 1
  # A click after the note, once the larger device has taken over in the silence.
  sleep 0.5
  xdotool click 1
  sleep 0.5
  end_program
  kill "$recorder" 2>/dev/null
  pulseaudio --kill
}

if [[ ${1:-} == --session ]]; then
  program=$2 stamp=$3 work=$4
  session
  exit
fi

program=$1 checker=$2 stamp=$3
needs xvfb-run xdotool pulseaudio parec
private_work
alsa_home "$work/home" || { echo "ALSA's PulseAudio plug-in is missing: skipped"; exit 77; }
in_display "$program" "$stamp" "$work"
ended_well
said_once "audio server ran dry"
own_lines_only
echo "== the held note"
"$checker" holes "$work/main" "$work/hold.times" "$work/stalls.times" || failed=1
((failed == 0)) && echo "the held note broke off only where the program was stopped"
exit $failed
