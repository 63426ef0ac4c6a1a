#!/usr/bin/env bash
# The desktop program under Xvfb: a click cuts the start-up tune, a held key and a typed "q"
# sound at their pitches for their lengths, and the sound file shows it.
#
#     desktop_test.sh CGAPIANO SPEAKER_CHECK SOUND_WAIT
#
# Exit status 77 (skipped) when Xvfb is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"

# Runs inside the virtual display.
session() {
  cd "$work" || return 1
  # The display and audio libraries keep a few allocations to the end: not ours to report.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$work/audio.raw" "$program" >stdout.txt 2>stderr.txt &
  local pid=$! wid=""
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared"; kill "$pid"; return 1; }

  eval "$(xdotool getwindowgeometry --shell "$wid")"
  at() { screen_at "$WIDTH" "$HEIGHT" "$1" "$2"; }

  # During the title, once the start-up tune plays: a press stops it. A tune looks at the
  # buttons between its notes only, so the button stays down until the tune has stopped.
  "$waiter" "$work/audio.raw" sounding || { kill "$pid"; return 1; }
  # A few notes in, so that the tune is seen to be cut rather than ended after its first.
  sleep 0.3
  xdotool mousemove --window "$wid" $(at 160 180) mousedown 1
  "$waiter" "$work/audio.raw" quiet || { kill "$pid"; return 1; }
  xdotool mouseup 1
  # The checks tell the tune from what follows by a second of silence between them.
  sleep 1
  # White key 12, A4, held for half a second.
  xdotool mousemove --window "$wid" $(at 190 100)
  sleep 0.3
  local down up
  xdotool mousedown 1
  down=$(date +%s.%N)
  sleep 0.5
  xdotool mouseup 1
  up=$(date +%s.%N)
  sleep 1
  xdotool mousemove --window "$wid" $(at 160 20)
  xdotool type --window "$wid" q
  sleep 1
  kill -TERM "$pid"
  wait "$pid"
  echo "status $?" >status.txt
  awk -v a="$down" -v b="$up" 'BEGIN { printf "%.3f", b - a }' >held.txt
}

if [[ ${1:-} == --session ]]; then
  program=$2 waiter=$3 work=$4
  session
  exit
fi

program=$1
checker=$2
waiter=$3
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --session "$program" "$waiter" "$work"
cat "$work/stderr.txt" 2>/dev/null | grep -v "disk i/o audio\|Writing to file" || true
[[ -f $work/status.txt ]] || { echo "the session did not finish"; exit 1; }
status=$(cat "$work/status.txt")
[[ $status == "status 0" ]] || { echo "cgapiano ended with $status on SIGTERM"; exit 1; }
[[ -s $work/audio.raw ]] || { echo "no sound was written"; exit 1; }
"$checker" "$work/audio.raw" "$(cat "$work/held.txt")"
