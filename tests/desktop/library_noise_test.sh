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
. "$(dirname "$0")/program.sh"
. "$(dirname "$0")/pulse_server.sh"

# run NAME ENV...: the program in $root/NAME under `env ENV...`, a note held and the program
# stopped four times under it (ALSA reports only some of its underruns), then SIGTERM.
run() {
  work=$root/$1
  shift
  mkdir -p "$work"
  start_program -u PULSE_LOG -u PULSE_LOG_SYSLOG -u PULSE_LOG_JOURNAL "$@" || return 1
  sleep 1
  click 160 180 0.1
  sleep 0.5
  xdotool mousemove --window "$wid" $(at 190 100) mousedown 1
  sleep 0.5
  for _ in 1 2 3 4; do
    kill -STOP "$pid"
    sleep 0.1
    kill -CONT "$pid"
    sleep 0.5
  done
  xdotool mouseup 1
  sleep 0.3
  end_program
}

session() {
  cd "$root" || return 1
  : >"$root/home"  # a file: no directory can be made in it, by root either
  run unwritable_home -u XDG_RUNTIME_DIR HOME="$root/home" || return 1
  start_pulseaudio "$XDG_RUNTIME_DIR/pa.log" || { echo "PulseAudio did not start"; return 1; }
  # A recorder at a short latency keeps the null sink waking often, as a desktop's sink does: left
  # to itself it sleeps for two seconds once the stream has run dry.
  parec -d rec.monitor --raw --latency-msec=10 >/dev/null 2>&1 &
  local recorder=$!
  sleep 2.2
  run alsa_underrun HOME="$root/alsa" XDG_CONFIG_HOME="$root/alsa/.config" SDL_AUDIODRIVER=alsa
  kill "$recorder"
  pulseaudio --kill
}

if [[ ${1:-} == --session ]]; then
  program=$2 root=$3
  session
  exit
fi

program=$1
needs xvfb-run xdotool pulseaudio parec
private_work
root=$work
alsa_home "$root/alsa" || { echo "ALSA's PulseAudio plug-in is missing: skipped"; exit 77; }
in_display "$program" "$root"
for name in unwritable_home alsa_underrun; do
  echo "== $name"
  work=$root/$name
  ended_well
  own_lines_only
done
said_once "audio server ran dry" "$root/alsa_underrun/stderr.txt"
((failed == 0)) && echo "standard error held only the program's own lines"
exit $failed
