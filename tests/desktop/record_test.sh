#!/usr/bin/env bash
# --record under Xvfb: the same typed keys, then each way out of the program (Quit, closing the
# window, Ctrl+C, SIGTERM, SIGHUP, SIGINT, and SIGTERM with the display server stopped, where the
# program is ended by its signal watcher), must leave the same SND file, byte for byte the one
# piano-sim records of those keys, and no temporary file beside it. A SIGKILL leaves an existing
# file as it was and nothing beside it, and the next start records as ever; a run with no note
# writes nothing and says so in one line; a file named relative to where the program was started
# goes there, whatever folder the piano starts in.
#
#     record_test.sh CGAPIANO PIANO_SIM SILENCE_CHECK SOUND_WAIT
#
# Exit status 77 (skipped) when Xvfb is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"
. "$(dirname "$0")/program.sh"

# Six shortcuts typed at once: each waits in the type-ahead buffer for the note before it, so
# they sound back to back, two ticks each, however the keys are spread in time.
KEYS=qwerty

# One run of the program in $1 (a folder), ended by way $2, playing the keys unless $3 is
# "rest", with the arguments after those; its status in $1/status.txt.
run_one() {
  local dir=$1 way=$2 play=${3:-play}
  shift 3
  cd "$dir" || return 1
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$dir/audio.raw" "$program" --record TAKE.SND "$@" >>stdout.txt 2>>stderr.txt &
  local pid=$! wid=""
  wid=$(find_window)
  [[ -n $wid ]] || { echo "$way: no window appeared" >>"$dir/error.txt"; kill -KILL "$pid"; return 1; }
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  # A press once the start-up tune plays cuts it; the keys go in once it has stopped.
  expect sounding "$way: the start-up tune never sounded"
  xdotool mousemove --window "$wid" $(at 160 30) mousedown 1
  expect quiet "$way: the start-up tune did not stop at the press"
  xdotool mouseup 1
  if [[ $play == play ]]; then
    xdotool type --delay 1 "$KEYS"
    expect sounding "$way: the typed keys never sounded"
    expect quiet "$way: the typed keys went on sounding"
  fi
  case $way in
    quit) click 300 190 0.15 ;;
    close | ctrl_c) "$checker" "$way" "$wid" >/dev/null ;;
    sigterm) kill -TERM "$pid" ;;
    sighup) kill -HUP "$pid" ;;
    sigint) kill -INT "$pid" ;;
    sigkill) kill -KILL "$pid" ;;
    frozen)
      kill -STOP "$xvfb_pid"
      sleep 0.2
      signalled=${EPOCHREALTIME/./}
      kill -TERM "$pid"
      ;;
  esac
  # The farewell tune plays out after Quit; a program that hangs is ended after a while.
  guard "$pid" 3000 &
  wait "$pid"
  echo $? >status.txt
  if [[ $way == frozen ]]; then
    local ended=${EPOCHREALTIME/./}
    kill -CONT "$xvfb_pid"
    echo $(((ended - signalled) / 1000)) >took_ms.txt
  fi
}

session() {
  for way in "${ways[@]}"; do
    mkdir -p "$work/$way"
    case $way in
      sigkill)
        echo old >"$work/$way/TAKE.SND"
        run_one "$work/$way" sigkill play
        # A temporary file would be a hidden one beside it.
        (cd "$work/$way" && ls -A | grep '^\.' >hidden_after_kill.txt)
        cp "$work/$way/TAKE.SND" "$work/$way/after_kill.SND" 2>/dev/null
        run_one "$work/$way" quit play
        ;;
      nothing) run_one "$work/$way" quit rest ;;
      # Started in another folder, the file named still goes where the program was started.
      folder)
        mkdir "$work/$way/tunes"
        run_one "$work/$way" quit play tunes
        ;;
      *) run_one "$work/$way" "$way" play ;;
    esac
    sleep 0.3
  done
}

ways=(quit close ctrl_c sigterm sighup sigint frozen sigkill nothing folder)

program=$(realpath "$1")
piano_sim=$(realpath "$2")
checker=$(realpath "$3")
waiter=$(realpath "$4")
command -v Xvfb >/dev/null || { echo "Xvfb is missing: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill -CONT "$xvfb_pid" 2>/dev/null
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# What the same keys make in piano-sim.
mkdir "$work/expected"
printf 'record EXPECTED.SND\nat 0.1 down\nat 0.2 up\nat 1 type %s\nat 3 end\n' "$KEYS" \
  >"$work/expected/script.txt"
# Stopped by the script's end: status 3.
(cd "$work/expected" && "$piano_sim" script.txt >/dev/null; [[ $? == 3 ]]) || { echo "FAIL: piano-sim"; exit 1; }
expected=$work/expected/EXPECTED.SND
[[ $(stat -c %s "$expected") == $((3 * ${#KEYS})) ]] || { echo "FAIL: piano-sim recorded $(stat -c %s "$expected") bytes"; exit 1; }

# A display of our own, so that the one stopped is ours alone.
private_display
(session)

for way in "${ways[@]}"; do
  dir=$work/$way
  run_checked "$way" || continue
  lines=$(grep -c "^cgapiano: .*TAKE.SND" "$dir/stderr.txt")
  [[ $lines == 1 ]] || fail "$lines lines about the recording, not one"
  leftover=$(cd "$dir" && ls -A | grep '^\.TAKE\.SND\.')
  [[ -z $leftover ]] || fail "left behind: $leftover"
  case $way in
    nothing)
      [[ ! -e $dir/TAKE.SND ]] || fail "a file was written with no note played"
      grep -q "no note was played" "$dir/stderr.txt" || fail "it did not say that nothing was played"
      ;;
    *)
      cmp "$dir/TAKE.SND" "$expected" || {
        fail "the recording differs from piano-sim's"
        od -An -tx1 "$dir/TAKE.SND"
        od -An -tx1 "$expected"
      }
      ;;
  esac
  if [[ $way == folder && -e $dir/tunes/TAKE.SND ]]; then
    fail "the recording went into the folder the piano started in"
  fi
  if [[ $way == frozen ]]; then
    # The watcher ends it 300 ms after the signal when the display holds the main thread.
    took=$(cat "$dir/took_ms.txt")
    echo "ended $took ms after the signal"
    ((took < 2000)) || fail "it took $took ms to end"
  fi
  if [[ $way == sigkill ]]; then
    [[ $(cat "$dir/after_kill.SND" 2>/dev/null) == old ]] || fail "the kill changed the existing file"
    [[ ! -s $dir/hidden_after_kill.txt ]] ||
      fail "the kill left behind: $(tr '\n' ' ' <"$dir/hidden_after_kill.txt")"
  fi
done
exit $failed
