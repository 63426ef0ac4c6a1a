#!/usr/bin/env bash
# What the outside world does to the desktop program, each in its own run under Xvfb while a
# held key sounds: SIGHUP (the terminal closed) ends it like SIGTERM, silent at once with
# status 0; SIGUSR2 is the user's (ignored here, as a launcher may leave it) and SIGTERM still
# ends the program after it; the display's connection lost (another client kills the window)
# ends it with status 0 and one line saying so.
#
#     signal_test.sh CGAPIANO SILENCE_CHECK SOUND_WAIT
#
# Exit status 77 (skipped) when Xvfb is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"
. "$(dirname "$0")/program.sh"

now_ns() {
  local t=${EPOCHREALTIME/./}
  echo "${t}000"
}

# Runs inside the virtual display: one program run for case $1, in $work/$1.
run_one() {
  local name=$1 dir=$work/$1
  mkdir -p "$dir"
  cd "$dir" || return 1
  "$checker" watch "$dir" audio.raw "$dir/growth.log" &
  local watcher=$!
  sleep 0.1
  (
    [[ $name == sigusr2 ]] && trap '' USR2
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=disk \
      SDL_DISKAUDIOFILE="$dir/audio.raw" exec "$program" >stdout.txt 2>stderr.txt
  ) &
  local pid=$! wid=""
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared" >"$dir/error.txt"; kill "$pid"; return 1; }
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  expect sounding "the start-up tune never sounded"
  xdotool mousemove --window "$wid" $(at 160 180) click 1
  expect quiet "the start-up tune did not stop at the click"
  # White key 12, A4, held.
  xdotool mousemove --window "$wid" $(at 190 100)
  sleep 0.2
  xdotool mousedown 1
  expect sounding "the held key never sounded"
  sleep 0.5
  local trigger
  trigger=$(now_ns)
  case $name in
    sighup) kill -HUP "$pid" ;;
    sigusr2)
      kill -USR2 "$pid"
      sleep 0.3
      trigger=$(now_ns)
      kill -TERM "$pid"
      ;;
    display_lost) xdotool windowkill "$wid" ;;
  esac
  guard "$pid" 500 &
  wait "$pid"
  local status=$? exited
  exited=$(now_ns)
  xdotool mouseup 1 2>/dev/null
  wait "$watcher"
  echo "$status" >status.txt
  echo "$trigger $exited" >times.txt
}

session() {
  for name in "${cases[@]}"; do
    run_one "$name"
    sleep 0.3
  done
}

cases=(sighup sigusr2 display_lost)

if [[ ${1:-} == --session ]]; then
  program=$2 checker=$3 waiter=$4 work=$5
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

in_display "$program" "$checker" "$waiter" "$work"

for name in "${cases[@]}"; do
  dir=$work/$name
  run_checked "$name" || continue
  said=$(not_disk_lines "$dir/stderr.txt")
  want=""
  [[ $name == display_lost ]] && want="cgapiano: the display's connection was lost"
  [[ $said == "$want" ]] || {
    echo "FAIL: standard error says [$said], not [$want]"
    failed=1
  }
  read -r trigger exited <"$dir/times.txt"
  # Ended at once: the process is gone, and with it its sound, within half a second.
  ((exited - trigger < 500000000)) || {
    echo "FAIL: the program took $(((exited - trigger) / 1000000)) ms to end"
    failed=1
  }
  # The lost display ends the process where it stands, its last audio unwritten: the sound
  # checks need the file the program closes itself.
  [[ $name == display_lost ]] && continue
  "$checker" held "$dir/audio.raw" "$dir/growth.log" "$trigger" "$exited" || failed=1
done
exit $failed
