#!/usr/bin/env bash
# The program's own PulseAudio client under the sanitizers, on a real server started here in a
# private runtime directory: the start-up tune cut, clicks while the stream plays and after it
# has paused in a silence, a held note while the program is stopped for longer than the
# server's buffer, the server killed and started again, then SIGTERM. Timing is the release
# build's test; this one holds that no fault is reported, sound reaches the server before and
# after its loss, running dry and the loss are each said once, and the status is 0.
#
#     pulse_client_test.sh [--pipewire | --jack] CGAPIANO
#
# With --pipewire the server is PipeWire and the program chooses its output (ours for PipeWire),
# with --jack a JACK server on its dummy driver (ours for JACK), recorded from the program's port.
# Their real-time threads never make the server run dry: only the loss is said, once. Exit status
# 77 (skipped) when Xvfb or the server is not installed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/window.sh"
. "$(dirname "$0")/program.sh"
. "$(dirname "$0")/pulse_server.sh"

record() {  # FILE: what the server plays, until stop_recording
  if [[ $server == jack ]]; then
    "$jack_python" "$here/jack_record.py" cgapiano-speaker:out "${1%.raw}" \
      >>recorder.txt 2>&1 &
  else
    parec -d rec.monitor --raw --format=s16le --rate=48000 --channels=1 --latency-msec=10 >"$1" &
  fi
  recorder=$!
}

stop_recording() {
  kill "$recorder" 2>/dev/null
  wait "$recorder" 2>/dev/null
}

session() {
  cd "$work" || return 1
  start_server || { echo "the $server server did not start"; return 1; }
  record main.raw
  sleep 2.2  # the null sink's first long block, as in the release build's test
  local choose=(SDL_AUDIODRIVER=pulseaudio)
  [[ $server != pulseaudio ]] && choose=()
  start_program "${choose[@]}" || return 1
  sleep 1
  click 160 180 0.5
  for x in 190 150 230; do click "$x" 100 0.2; done
  sleep 2.5
  click 190 100 0.2
  # A held note while the program is stopped twice for longer than the server's buffer (the most
  # it is ever asked for is 85 ms; a busy server may hold more than it was asked for): the server
  # runs dry, and is asked for more.
  xdotool mousemove --window "$wid" $(at 190 100) mousedown 1
  sleep 0.3
  for _ in 1 2; do
    kill -STOP "$pid"
    sleep 0.2
    kill -CONT "$pid"
    sleep 0.3
  done
  xdotool mouseup 1
  sleep 0.3
  stop_recording
  stop_server
  sleep 1
  click 190 100 0.2
  start_server || { echo "the $server server did not start again"; kill "$pid"; return 1; }
  record back.raw
  if [[ $server == jack ]]; then
    # The program looks again every 2 s; under the sanitizers on a busy machine its look and its
    # opening can outlast a fixed wait, and the clicks need its port back (up to 10 s).
    for _ in $(seq 100); do
      jack_lsp 2>/dev/null | grep -qx 'cgapiano-speaker:out' && break
      sleep 0.1
    done
    sleep 0.5
  else
    sleep 3
  fi
  for x in 190 150 230; do click "$x" 100 0.2; done
  sleep 0.5
  end_program
  stop_recording
  stop_server
}

if [[ ${1:-} == --session ]]; then
  server=$2 program=$3 work=$4 jack_python=$5
  session
  exit
fi

server=pulseaudio
case ${1:-} in
  --pipewire) server=pipewire && shift ;;
  --jack) server=jack && shift ;;
esac
program=$1
needed=(xvfb-run xdotool pulseaudio parec pactl)
session_bus=()
jack_python=$(jack_python) || jack_python=""
case $server in
  pipewire)
    needed=(xvfb-run xdotool pipewire wireplumber pipewire-pulse dbus-run-session parec pactl)
    session_bus=(dbus-run-session --)
    ;;
  jack)
    needed=(xvfb-run xdotool jackd jack_lsp)
    [[ -n $jack_python ]] || { echo "Python's JACK client is missing: skipped"; exit 77; }
    export JACK_DEFAULT_SERVER="cgapiano-client-$$-$RANDOM"
    ;;
esac
needs "${needed[@]}"
private_work stop_server
in_display "$server" "$program" "$work" "$jack_python"
ended_well
said=("audio device went away" "audio server ran dry")
[[ $server != pulseaudio ]] && said=("audio device went away")
for what in "${said[@]}"; do said_once "$what"; done
for part in main back; do heard "$work/$part.raw" "server in the $part recording"; done
((failed == 0)) && echo "ran to the end on $server under the sanitizers"
exit $failed
