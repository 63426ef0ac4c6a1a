#!/usr/bin/env bash
# The desktop program's picture, pixel for pixel, against piano-sim's picture of the same screen
# (the title, shown while the start-up tune plays): in the window as it opens (960 x 720),
# resized to 1200 x 600, and in full screen.
#
#     picture_test.sh CGAPIANO PIANO_SIM PICTURE_CHECK
#
# Full screen is the window manager's to give: openbox runs in the virtual display.
# Exit status 77 (skipped) when Xvfb is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"

# Runs inside the virtual display.
session() {
  cd "$work" || return 1
  openbox --sm-disable >/dev/null 2>&1 &
  local wm=$!
  sleep 0.5
  # SDL's dummy audio driver cannot close its device without a fault: the disk driver stands in.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE=/dev/null "$program" >stdout.txt 2>stderr.txt &
  local pid=$! wid="" failed=0
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared"; kill "$pid"; return 1; }
  # Each size is looked at once the window has taken it and a redraw has had time to follow.
  look() {
    local want=$1 size=""
    for _ in $(seq 50); do
      eval "$(xdotool getwindowgeometry --shell "$wid")"
      size="${WIDTH}x${HEIGHT}"
      [[ $size == "$want" ]] && break
      sleep 0.1
    done
    [[ $size == "$want" ]] || { echo "the window is $size, not $want"; failed=1; return; }
    sleep 0.5
    "$checker" "$wid" "$work/title.pgm" || failed=1
  }
  sleep 0.5
  look 960x720
  xdotool windowsize "$wid" 1200 600
  look 1200x600
  xdotool key --window "$wid" F11
  look "$(xdotool getdisplaygeometry | tr ' ' x)"
  kill -TERM "$pid"
  wait "$pid"
  local status=$?
  [[ $status == 0 ]] || { echo "cgapiano ended with status $status on SIGTERM"; failed=1; }
  kill "$wm"
  return $failed
}

if [[ ${1:-} == --session ]]; then
  program=$2 checker=$3 work=$4
  session
  exit
fi

program=$(realpath "$1")
sim=$(realpath "$2")
checker=$(realpath "$3")
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
command -v openbox >/dev/null || { echo "openbox is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'at 1 snap %s/title.pgm\nat 1.1 end\n' "$work" >"$work/snap.script"
# The script's end stops the program: status 3.
"$sim" "$work/snap.script" >/dev/null
[[ -s $work/title.pgm ]] || { echo "piano-sim took no picture"; exit 1; }
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --session "$program" "$checker" "$work"
status=$?
grep -v "disk i/o audio\|Writing to file" "$work/stderr.txt" 2>/dev/null
exit $status
