#!/usr/bin/env bash
# The desktop program and a real JACK server (its dummy driver), under Xvfb: with no server the
# program starts as ever and prints nothing; with one, a client playing notes into the
# "cgapiano" port is heard at each key's divisor, held notes repeating until their note-off, a
# note beyond the keys silent.
#
#     live_midi_test.sh CGAPIANO MIDI_SEND MIDI_SOUND_CHECK SOUND_WAIT
#
# Exit status 77 (skipped) when Xvfb or jackd is not installed.
set -uo pipefail
here=$(dirname "$0")
. "$here/../desktop/window.sh"

# The notes played, and what the check expects of them (the note beyond the keys is not heard).
STEPS=(on:69 wait:0.6 off:69 wait:1 on:100 wait:0.5 off:100 wait:1 on:60 wait:0.4 on:60:0 wait:1
  on:61 wait:0.2 on:64 wait:0.3 off:61 off:64 wait:1)
HEARD=(69:0.6 60:0.4 61:0.2,64:0.3)

# Runs inside the virtual display: the program until SIGTERM, the notes given.
session() {
  cd "$work" || return 1
  # The display and audio libraries keep a few allocations to the end: not ours to report.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$work/audio.raw" "$program" >stdout.txt 2>stderr.txt &
  local pid=$! wid=""
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared"; kill "$pid"; return 1; }
  if [[ $mode == notes ]]; then
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    # Cut the start-up tune with a press held until it has stopped, then leave the pointer
    # above the keys, where the mouse plays nothing.
    "$waiter" "$work/audio.raw" sounding || { kill "$pid"; return 1; }
    xdotool mousemove --window "$wid" $(screen_at "$WIDTH" "$HEIGHT" 160 20) mousedown 1
    "$waiter" "$work/audio.raw" quiet || { kill "$pid"; return 1; }
    xdotool mouseup 1
    sleep 1
    "$sender" cgapiano:cgapiano "${STEPS[@]}" >sender.txt 2>&1 || echo "sender failed" >>sender.txt
  else
    sleep 2
  fi
  kill -TERM "$pid"
  wait "$pid"
  echo "status $?" >status.txt
}

if [[ ${1:-} == --session ]]; then
  program=$2 sender=$3 waiter=$4 work=$5 mode=$6
  session
  exit
fi

program=$1 sender=$2 checker=$3 waiter=$4
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: skipped"; exit 77; }
command -v jackd >/dev/null || { echo "jackd is missing: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
work=$(mktemp -d)
jack_pid=""
cleanup() {
  [[ -n $jack_pid ]] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# What the program printed, less the disk driver's own notes.
program_noise() {
  grep -v "disk i/o audio\|Writing to file" "$work/stderr.txt" 2>/dev/null
}

run_session() {
  rm -f "$work/status.txt" "$work/audio.raw"
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --session "$program" "$sender" "$waiter" \
    "$work" "$1"
  [[ -f $work/status.txt ]] || { echo "the $1 session did not finish"; exit 1; }
  [[ $(cat "$work/status.txt") == "status 0" ]] || {
    echo "cgapiano ended with $(cat "$work/status.txt") in the $1 session"
    exit 1
  }
  if program_noise >/dev/null; then
    echo "cgapiano wrote to standard error in the $1 session:"
    program_noise
    exit 1
  fi
}

# No JACK server by this name, and no ALSA sequencer here: no MIDI, and not a word of it.
export JACK_DEFAULT_SERVER="cgapiano-none-$$-$RANDOM"
run_session quiet
echo "ok: no MIDI system, nothing on standard error"

export JACK_DEFAULT_SERVER="cgapiano-test-$$-$RANDOM"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 100); do
  jack_lsp >/dev/null 2>&1 && break
  sleep 0.05
done
jack_lsp >/dev/null 2>&1 || { echo "jackd did not start:"; cat "$work/jackd.log"; exit 1; }
run_session notes
cat "$work/sender.txt"
grep -q "sender failed" "$work/sender.txt" && exit 1
"$checker" "$work/audio.raw" "${HEARD[@]}"
