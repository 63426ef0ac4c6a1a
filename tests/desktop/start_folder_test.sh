#!/usr/bin/env bash
# The desktop program started with a folder, or with a tune file, lists that folder's tunes in
# its menu, not the working directory's: the menu as the window shows it, pixel for pixel,
# against piano-sim's picture of the menu opened in that folder. The working directory holds a
# tune of another name, so that a program which ignored its argument would show another menu.
#
#     start_folder_test.sh CGAPIANO PIANO_SIM PICTURE_CHECK
#
# Also run on the installed program by the package's check. Exit status 77 (skipped) when Xvfb
# is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"

# The same steps for both: a held click on no key ends the start-up tune, a held click in the
# tune area opens the menu; the pointer stays where it was.
TUNE_END=(160 180)
TUNE_AREA=(80 170)

# Runs inside the virtual display: case $1, the program started with argument $2 from $work/cwd.
run_one() {
  local name=$1 arg=$2
  cd "$work/cwd" || return 1
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE=/dev/null "$program" "$arg" >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$! wid="" status=0
  wid=$(find_window)
  [[ -n $wid ]] || { echo "$name: no window appeared"; kill "$pid"; return 1; }
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  hold() {
    xdotool mousemove --window "$wid" $(screen_at "$WIDTH" "$HEIGHT" "$1" "$2") mousedown 1
    sleep 0.5
    xdotool mouseup 1
  }
  sleep 0.5
  hold "${TUNE_END[@]}"
  sleep 1
  hold "${TUNE_AREA[@]}"
  # The menu is drawn and stays as it is.
  local tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.5
    "$checker" "$wid" "$work/menu.pgm" >"$work/$name.check" && break
  done
  cat "$work/$name.check"
  ((tries < 10)) || { echo "FAIL $name: the window does not show the folder's menu"; status=1; }
  kill -TERM "$pid"
  wait "$pid" || { echo "FAIL $name: cgapiano ended with status $?"; status=1; }
  return $status
}

if [[ ${1:-} == --session ]]; then
  program=$2 checker=$3 work=$4
  failed=0
  run_one folder "$work/tunes" || failed=1
  run_one file ../tunes/FOLDER.SND || failed=1
  exit $failed
fi

program=$(realpath "$1")
sim=$(realpath "$2")
checker=$(realpath "$3")
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tunes" "$work/cwd"
# Two notes, and one: any bytes make a tune, its name is what the menu shows.
printf '\x06\x01\x04\x06\x01\x04' >"$work/tunes/FOLDER.SND"
printf '\x06\x01\x04' >"$work/cwd/ELSEWHERE.SND"

cat >"$work/menu.script" <<SCRIPT
at 0.5 move ${TUNE_END[*]}
at 0.5 down
at 1.0 up
at 2.0 move ${TUNE_AREA[*]}
at 2.0 down
at 2.5 up
at 4 snap $work/snap.pgm
at 4.1 end
SCRIPT
# The script's end stops the program: status 3.
(cd "$work/cwd" && "$sim" "$work/menu.script" >/dev/null)
mv "$work/snap.pgm" "$work/elsewhere.pgm" 2>/dev/null
(cd "$work/tunes" && "$sim" "$work/menu.script" >/dev/null)
mv "$work/snap.pgm" "$work/menu.pgm" 2>/dev/null
[[ -s $work/menu.pgm && -s $work/elsewhere.pgm ]] || { echo "piano-sim took no picture"; exit 1; }
cmp -s "$work/menu.pgm" "$work/elsewhere.pgm" && { echo "the two folders' menus look alike"; exit 1; }

xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --session "$program" "$checker" "$work"
status=$?
for name in folder file; do
  grep -v "disk i/o audio\|Writing to file" "$work/$name.err" 2>/dev/null
done
exit $status
