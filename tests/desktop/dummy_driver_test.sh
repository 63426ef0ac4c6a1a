#!/usr/bin/env bash
# The desktop program on SDL's dummy audio driver, which chooses its own buffer size: through the
# start-up tune, clicks and held notes on the piano and a typed key, then SIGTERM. Under the
# sanitizers any write past a buffer the driver handed over ends the run with a report.
#
#     dummy_driver_test.sh CGAPIANO
#
# Exit status 77 (skipped) when Xvfb is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"

session() {
  cd "$work" || return 1
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=dummy \
    "$program" >stdout.txt 2>stderr.txt &
  local pid=$! wid=""
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared"; kill "$pid"; return 1; }
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  at() { screen_at "$WIDTH" "$HEIGHT" "$1" "$2"; }
  sleep 1
  xdotool mousemove --window "$wid" $(at 160 180) mousedown 1
  sleep 1
  xdotool mouseup 1
  sleep 0.5
  for x in 190 150 230; do
    xdotool mousemove --window "$wid" $(at "$x" 100) mousedown 1
    sleep 0.3
    xdotool mouseup 1
  done
  xdotool type --window "$wid" qwerty
  sleep 1
  kill -TERM "$pid"
  wait "$pid"
  echo "status $?" >status.txt
}

if [[ ${1:-} == --session ]]; then
  program=$2 work=$3
  session
  exit
fi

program=$1
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --session "$program" "$work"
cat "$work/stderr.txt" 2>/dev/null
[[ -f $work/status.txt ]] || { echo "the session did not finish"; exit 1; }
status=$(cat "$work/status.txt")
[[ $status == "status 0" ]] || { echo "cgapiano ended with $status on SIGTERM"; exit 1; }
! grep -q "ERROR: AddressSanitizer\|runtime error" "$work/stderr.txt" ||
  { echo "the sanitizers reported a fault"; exit 1; }
echo "ran to the end on the dummy driver"
