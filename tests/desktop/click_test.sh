#!/usr/bin/env bash
# A click of 0.15 s on the title, inside one note of the start-up tune (the tune looks at the
# buttons only between notes), cuts the tune at the end of that note.
#
#     click_test.sh CGAPIANO TUNE_CUT_CHECK SOUND_WAIT
#
# Exit status 77 (skipped) when Xvfb is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"

# Runs inside the virtual display.
session() {
  cd "$work" || return 1
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$work/audio.raw" "$program" >stdout.txt 2>stderr.txt &
  local pid=$! wid=""
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared"; kill "$pid"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove --window "$wid" $(screen_at "$WIDTH" "$HEIGHT" 160 180)
  "$waiter" "$work/audio.raw" sounding || { kill "$pid"; return 1; }
  # The tune is seen sounding a few tens of milliseconds after it starts; its eighth note lasts
  # from 1.483 s to 1.922 s.
  sleep 1.55
  xdotool mousedown 1
  sleep 0.15
  xdotool mouseup 1
  sleep 3.5
  kill -TERM "$pid"
  wait "$pid"
  echo "status $?" >status.txt
}

if [[ ${1:-} == --session ]]; then
  program=$2 waiter=$3 work=$4
  session
  exit
fi

program=$(realpath "$1")
checker=$(realpath "$2")
waiter=$(realpath "$3")
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --session "$program" "$waiter" "$work"
grep -v "disk i/o audio\|Writing to file" "$work/stderr.txt" 2>/dev/null
[[ -f $work/status.txt ]] || { echo "the session did not finish"; exit 1; }
status=$(cat "$work/status.txt")
[[ $status == "status 0" ]] || { echo "cgapiano ended with $status on SIGTERM"; exit 1; }
"$checker" "$work/audio.raw"
