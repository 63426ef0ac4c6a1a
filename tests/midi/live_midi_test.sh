#!/usr/bin/env bash
# The desktop program and a real JACK server (its dummy driver), under Xvfb, a JACK client playing
# MIDI into the program's "cgapiano" port and the sound checked as SDL's disk driver wrote it.
#
#     live_midi_test.sh CASE CGAPIANO MIDI_SEND MIDI_SOUND_CHECK SOUND_WAIT
#
#   notes        with no server the program starts as ever and prints nothing; with one, each
#                key's divisor, held notes repeating until their note-off, a note beyond the keys
#                silent, the sounding note let go falling back to one still held, the sustain
#                pedal, all-notes-off and all-sound-off, and a tap after a flood of controllers
#   taps         1000 taps of 30 to 80 ms, each heard once, at its own key
#   server_lost  the server killed while a note is held: the note stops and it is said once;
#                the server started again: the port is back, said once, and a note sounds
#
# Exit status 77 (skipped) when Xvfb or jackd is not installed. With CGAPIANO_TEST_KEEP naming a
# folder, a failed case leaves its sound, the steps played and the logs there.
set -uo pipefail
here=$(dirname "$0")
. "$here/../desktop/window.sh"

# The notes played, and what the check expects of them (the note beyond the keys is not heard).
NOTE_STEPS=(on:69 wait:0.6 off:69 wait:1 on:100 wait:0.5 off:100 wait:1 on:60 wait:0.4 on:60:0 wait:1
  on:61 wait:0.2 on:64 wait:0.3 off:61 off:64 wait:1
  on:60 wait:0.4 on:64 wait:0.3 off:64 wait:0.4 off:60 wait:1
  cc:64:127 on:62 wait:0.05 off:62 wait:0.6 cc:64:0 wait:1
  cc:64:127 on:65 wait:0.5 cc:123:0 wait:1 off:65 cc:64:0 wait:1
  on:67 wait:0.5 cc:120:0 wait:1 off:67 wait:1
  flood:1023 on:71 off:71 wait:1)
NOTE_HEARD=(69:0.6 60:0.4 61:0.2,64:0.3 60:0.4,64:0.3,60:0.4 62:0.65 65:0.5 67:0.5 71:tap)

# Runs inside the virtual display: the program until SIGTERM, and the case's playing.
session() {
  cd "$work" || return 1
  # The display and audio libraries keep a few allocations to the end: not ours to report.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$work/audio.raw" "$program" >stdout.txt 2>stderr.txt &
  local pid=$! wid=""
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared"; kill "$pid"; return 1; }
  if [[ $mode != quiet ]]; then
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    # Cut the start-up tune with a press held until it has stopped, then leave the pointer
    # above the keys, where the mouse plays nothing.
    "$waiter" "$work/audio.raw" sounding || { kill "$pid"; return 1; }
    xdotool mousemove --window "$wid" $(screen_at "$WIDTH" "$HEIGHT" 160 20) mousedown 1
    "$waiter" "$work/audio.raw" quiet || { kill "$pid"; return 1; }
    xdotool mouseup 1
    sleep 1
  fi
  case $mode in
    quiet) sleep 2 ;;
    notes) play "${NOTE_STEPS[@]}" ;;
    taps) play_taps ;;
    server_lost) lose_the_server ;;
  esac
  kill -TERM "$pid"
  wait "$pid"
  echo "status $?" >status.txt
}

play() {
  "$sender" cgapiano:cgapiano "$@" >>sender.txt 2>&1 || echo "sender failed" >>sender.txt
}

# Real-time scheduling where the system grants it, as musicians run JACK: without it a client
# that the machine's load keeps from its cycle in time loses that cycle's MIDI inside JACK.
realtime=--realtime
chrt -f 1 true 2>/dev/null || realtime=--no-realtime

# The taps, with another JACK client listening to the sender beside the program, so that a tap
# the program missed can be told apart from one JACK never delivered.
play_taps() {
  stdbuf -oL jack_midi_dump witness >witness.txt 2>&1 &
  local witness=$!
  local steps
  mapfile -t steps <"$work/tap_steps.txt"
  play wait:1 "${steps[@]}" &
  local player=$!
  for _ in $(seq 100); do
    jack_connect midi_send:out witness:input 2>/dev/null && break
    sleep 0.05
  done
  wait "$player"
  kill "$witness" 2>/dev/null
  wait "$witness" 2>/dev/null
}

start_jack() {
  jackd "$realtime" -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >>"$work/jackd.log" 2>&1 &
  echo $! >"$work/jack.pid"
  disown  # killed and waited for by its pid, without a word from the shell
  for _ in $(seq 100); do
    jack_lsp >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "jackd did not start:"
  cat "$work/jackd.log"
  return 1
}

# A note held; the server killed under it, and a while later started again; a note played on the
# port the program opened again by itself.
lose_the_server() {
  "$sender" cgapiano:cgapiano on:69 wait:30 >>sender.txt 2>&1 &
  local held=$!
  "$waiter" "$work/audio.raw" sounding || echo "sender failed: the held note never sounded" >>sender.txt
  sleep 1
  local jack
  jack=$(cat "$work/jack.pid")
  kill -KILL "$jack"
  while kill -0 "$jack" 2>/dev/null; do sleep 0.05; done
  kill "$held" 2>/dev/null
  wait "$held" 2>/dev/null
  sleep 3
  start_jack >>sender.txt || return
  play on:60 wait:0.5 off:60 wait:1
}

if [[ ${1:-} == --session ]]; then
  program=$2 sender=$3 waiter=$4 work=$5 mode=$6
  session
  exit
fi

case=$1 program=$2 sender=$3 checker=$4 waiter=$5
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: skipped"; exit 77; }
command -v jackd >/dev/null || { echo "jackd is missing: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
work=$(mktemp -d)
cleanup() {
  local status=$?
  if [[ $status -ne 0 && -n ${CGAPIANO_TEST_KEEP:-} ]]; then
    mkdir -p "$CGAPIANO_TEST_KEEP" && cp -r "$work"/. "$CGAPIANO_TEST_KEEP"/
  fi
  if [[ -f $work/jack.pid ]]; then
    kill "$(cat "$work/jack.pid")" 2>/dev/null
    # Not a child of this shell when the session started it again: wait for it to be gone.
    for _ in $(seq 50); do kill -0 "$(cat "$work/jack.pid")" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# What the program printed, less the disk driver's own notes.
program_noise() {
  grep -v "disk i/o audio\|Writing to file" "$work/stderr.txt" 2>/dev/null
}

# run_session MODE [LINE...]: the program must end with status 0 and print the lines given on
# standard error, and nothing else.
run_session() {
  local mode=$1
  shift
  rm -f "$work/status.txt" "$work/audio.raw" "$work/sender.txt"
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --session "$program" "$sender" "$waiter" \
    "$work" "$mode"
  [[ -f $work/status.txt ]] || { echo "the $mode session did not finish"; exit 1; }
  [[ $(cat "$work/status.txt") == "status 0" ]] || {
    echo "cgapiano ended with $(cat "$work/status.txt") in the $mode session"
    exit 1
  }
  local expected="" got
  [[ $# -gt 0 ]] && expected=$(printf '%s\n' "$@")
  got=$(program_noise)
  if [[ $got != "$expected" ]]; then
    echo "cgapiano wrote to standard error in the $mode session:"
    echo "$got"
    echo "where it should have written:"
    echo "$expected"
    exit 1
  fi
  [[ -f $work/sender.txt ]] && cat "$work/sender.txt"
  if grep -q "sender failed" "$work/sender.txt" 2>/dev/null; then exit 1; fi
}

if [[ $case == notes ]]; then
  # No JACK server by this name, and no ALSA sequencer here: no MIDI, and not a word of it.
  export JACK_DEFAULT_SERVER="cgapiano-none-$$-$RANDOM"
  run_session quiet
  echo "ok: no MIDI system, nothing on standard error"
fi

export JACK_DEFAULT_SERVER="cgapiano-test-$$-$RANDOM"
start_jack || exit 1
case $case in
  notes)
    run_session notes
    "$checker" "$work/audio.raw" "${NOTE_HEARD[@]}"
    ;;
  taps)
    # Each tap 30 to 80 ms, one every 220 to 250 ms: a tap that outlasts a short first click
    # note sounds a second one, and both end before the next tap. Keys C4..B5 in a scattered
    # order, so that a tap heard at a neighbour's place would show.
    awk 'BEGIN {
      srand(1)
      for (i = 0; i < 1000; i++) {
        note = 60 + (i * 7) % 24; hold = 0.030 + 0.050 * rand(); period = 0.220 + 0.030 * rand()
        printf "on:%d\nwait:%.3f\noff:%d\nwait:%.3f\n", note, hold, note, period - hold
      }
    }' >"$work/tap_steps.txt"
    run_session taps
    [[ $realtime == --realtime ]] || echo "note: JACK runs without real-time scheduling here"
    echo "JACK's late cycles (xruns) during the taps: $(grep -c XRun "$work/jackd.log")"
    mapfile -t heard < <(awk 'NR % 4 == 1 { sub("on:", ""); print $0 ":tap" }' "$work/tap_steps.txt")
    "$checker" --gap 0.02 --quiet "$work/audio.raw" "${heard[@]}" && exit 0
    echo "another client of the same server got $(grep -c "note on" "$work/witness.txt") of the" \
      "1000 note-ons and $(grep -c "note off" "$work/witness.txt") of the note-offs; JACK's late" \
      "cycles:"
    grep XRun "$work/jackd.log" | sort | uniq -c
    exit 1
    ;;
  server_lost)
    run_session server_lost \
      "cgapiano: the JACK server went away; MIDI notes let go, looking for it again" \
      "cgapiano: the JACK server is back; MIDI port cgapiano:cgapiano open"
    # Held 1 s before the server went: heard for well under the 3 s it stayed away.
    "$checker" "$work/audio.raw" "69:<2" 60:0.5
    ;;
  *)
    echo "no case $case"
    exit 2
    ;;
esac
