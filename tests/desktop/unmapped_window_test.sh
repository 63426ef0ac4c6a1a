#!/usr/bin/env bash
# The desktop program against a display that does not answer as it should, each case in its own
# run on a private Xvfb:
#   given_up         a window manager that never maps a window: after 5 seconds one line says no
#                    window could be made, the piano's adapter message follows, status 0;
#   sigterm, sigint, sighup   the same window manager, a signal while the program waits for it:
#                    the program ends at once, status 0, saying nothing;
#   frozen_display   no window manager; the display server stopped (SIGSTOP) while the start-up
#                    tune plays, then SIGTERM: the program, whose calls into the display no
#                    longer return, still ends within half a second with status 0.
#
#     unmapped_window_test.sh CGAPIANO DEAF_WM
#
# Exit status 77 (skipped) when Xvfb is not installed.
set -uo pipefail

program=$(realpath "$1")
deaf_wm=$(realpath "$2")
command -v Xvfb >/dev/null || { echo "Xvfb is missing: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
. "$(dirname "$0")/window.sh"
. "$(dirname "$0")/program.sh"

work=$(mktemp -d)
xvfb_pid="" wm_pid=""
cleanup() {
  [[ -n $xvfb_pid ]] && kill -CONT "$xvfb_pid" 2>/dev/null
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() {
  local t=${EPOCHREALTIME/./}
  echo $((t / 1000))
}

start_deaf_wm() {
  coproc WM { exec "$deaf_wm"; }
  wm_pid=$WM_PID
  local line=""
  read -r -t 10 line <&"${WM[0]}"
  [[ $line == ready ]] || { echo "the window manager did not start"; exit 1; }
}

# run NAME [SIGNAL AFTER_SECONDS]: the program in $work/NAME; its status and its time to end
# (from its start, or from the signal) in status.txt and took.txt.
run() {
  local name=$1 signal=${2:-} after=${3:-} dir=$work/$1
  mkdir -p "$dir"
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE=/dev/null "$program" >"$dir/stdout.txt" 2>"$dir/stderr.txt" &
  local pid=$! from
  from=$(now_ms)
  if [[ -n $signal ]]; then
    sleep "$after"
    from=$(now_ms)
    kill -"$signal" "$pid"
  fi
  guard "$pid" 1200 &
  wait "$pid"
  echo $? >"$dir/status.txt"
  echo $(($(now_ms) - from)) >"$dir/took.txt"
}

said() { not_disk_lines "$work/$1/stderr.txt"; }

# A display of our own, so that the one stopped is ours alone.
private_display
start_deaf_wm
run given_up
for signal in TERM INT HUP; do
  run "sig${signal,,}" "$signal" 1
done
kill "$wm_pid"
wait "$wm_pid" 2>/dev/null
wm_pid=""

# frozen_display: a window on the bare display, the start-up tune playing, then the server stops.
mkdir -p "$work/frozen_display"
(
  cd "$work/frozen_display" || exit 1
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE=/dev/null exec "$program" >stdout.txt 2>stderr.txt
) &
pid=$!
wid=$(find_window)
if [[ -z $wid ]]; then
  fail "frozen_display: no window appeared"
  kill "$pid"
else
  sleep 0.5
  kill -STOP "$xvfb_pid"
  sleep 0.3
  from=$(now_ms)
  kill -TERM "$pid"
  guard "$pid" 1200 &
  wait "$pid"
  echo $? >"$work/frozen_display/status.txt"
  echo $(($(now_ms) - from)) >"$work/frozen_display/took.txt"
  kill -CONT "$xvfb_pid"
fi

for name in given_up sigterm sigint sighup frozen_display; do
  dir=$work/$name
  [[ -f $dir/status.txt ]] || continue
  status=$(cat "$dir/status.txt") took=$(cat "$dir/took.txt")
  echo "== $name: status $status after $took ms"
  [[ $status == 0 ]] || fail "$name: status $status"
  case $name in
    given_up)
      want="cgapiano: no window could be made (the window manager did not show it within 5 seconds)"
      [[ $(said "$name") == "$want" ]] || fail "$name: standard error says [$(said "$name")]"
      grep -qx "Sorry... CGA or Compatible Video Adapter Required." "$dir/stdout.txt" ||
        fail "$name: the adapter message is missing; standard output: $(cat "$dir/stdout.txt")"
      ((took >= 4500 && took < 10000)) || fail "$name: given up after $took ms, not about 5 s"
      ;;
    *)
      ((took < 500)) || fail "$name: took $took ms to end after the signal"
      [[ -z $(said "$name") ]] || fail "$name: standard error says [$(said "$name")]"
      [[ ! -s $dir/stdout.txt ]] || fail "$name: standard output says [$(cat "$dir/stdout.txt")]"
      ;;
  esac
done
exit $failed
