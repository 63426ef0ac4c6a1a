#!/usr/bin/env bash
# Every way out of the desktop program, each in its own run under Xvfb: closing the window,
# Ctrl+C, SIGTERM (twice), SIGINT, each while a held key sounds; Quit, whose farewell tune
# plays out; and Esc during a menu tune, then SIGTERM. The sound must stop at once and the
# program end with status 0 within a second.
#
#     way_out_test.sh CGAPIANO SILENCE_CHECK SOUND_WAIT
#
# Exit status 77 (skipped) when Xvfb is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"
. "$(dirname "$0")/program.sh"

now_ns() {
  local t=${EPOCHREALTIME/./}
  echo "${t}000"
}

# Runs inside the virtual display: one program run for way out $1, in $work/$1.
run_one() {
  local name=$1 dir=$work/$1
  mkdir -p "$dir"
  cd "$dir" || return 1
  "$checker" watch "$dir" audio.raw "$dir/growth.log" &
  local watcher=$!
  sleep 0.1
  # The display and audio libraries keep a few allocations to the end: not ours to report.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$dir/audio.raw" "$program" >stdout.txt 2>stderr.txt &
  local pid=$! wid=""
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared" >"$dir/error.txt"; kill "$pid"; return 1; }

  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"

  # Each step waits for what the program does, not for a guessed time: a press during the title
  # cuts the start-up tune only once the tune is playing (a press before it is waited out) and is
  # seen only between its notes, so it is held until the tune has stopped; the keyboard takes
  # input after that.
  expect sounding "the start-up tune never sounded"
  xdotool mousemove --window "$wid" $(at 160 180) mousedown 1
  expect quiet "the start-up tune did not stop at the press"
  xdotool mouseup 1
  local trigger="" end=""
  case $name in
    close | ctrl_c | sigterm | sigint)
      # White key 12, A4, held: two-tick notes one after another until the way out.
      xdotool mousemove --window "$wid" $(at 190 100)
      sleep 0.2
      xdotool mousedown 1
      expect sounding "the held key never sounded"
      sleep 0.5
      trigger=$(now_ns)
      case $name in
        # These two say when their request left.
        close | ctrl_c) trigger=$("$checker" "$name" "$wid") ;;
        sigterm)
          kill -TERM "$pid"
          # A second one while it shuts down must change nothing.
          sleep 0.003
          kill -TERM "$pid" 2>/dev/null
          ;;
        sigint) kill -INT "$pid" ;;
      esac
      ;;
    quit)
      xdotool mousemove --window "$wid" $(at 300 190)
      sleep 0.2
      trigger=$(now_ns)
      xdotool mousedown 1
      sleep 0.15
      xdotool mouseup 1
      ;;
    esc)
      click 80 170 0.15
      sleep 0.5
      # The menu's first tune; its opening notes are at most four ticks long.
      click 40 12 0.15
      expect sounding "the menu's tune never sounded"
      sleep 1
      trigger=$(now_ns)
      xdotool key Escape
      sleep 1.5
      end=$(now_ns)
      kill -TERM "$pid"
      ;;
  esac

  # A program that hangs is ended after a while (the checks then report the time it took).
  local limit=500
  [[ $name == quit ]] && limit=3000
  guard "$pid" "$limit" &
  wait "$pid"
  local status=$? exited
  exited=$(now_ns)
  xdotool mouseup 1 2>/dev/null
  wait "$watcher"
  echo "$status" >status.txt
  echo "$trigger ${end:--} $exited" >times.txt
}

session() {
  for name in "${ways[@]}"; do
    run_one "$name"
    sleep 0.3
  done
}

ways=(close ctrl_c sigterm sigint quit esc)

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

for name in "${ways[@]}"; do
  dir=$work/$name
  run_checked "$name" || continue
  [[ -s $dir/audio.raw ]] || { echo "FAIL: no sound was written"; failed=1; continue; }
  read -r trigger end exited <"$dir/times.txt"
  case $name in
    quit) "$checker" quit "$dir/audio.raw" "$dir/growth.log" "$trigger" "$exited" ;;
    esc) "$checker" esc "$dir/audio.raw" "$dir/growth.log" "$trigger" "$end" "$exited" ;;
    *) "$checker" held "$dir/audio.raw" "$dir/growth.log" "$trigger" "$exited" ;;
  esac || failed=1
done
exit $failed
