# Sourced by the desktop's sound tests, after window.sh: the program started in its window under
# Xvfb, driven and ended, and the checks of how it ended. A test sets `program` and `work` (the
# session's directory: stdout.txt, stderr.txt and status.txt go there).

# needs COMMAND...: exits with 77 (skipped) naming the first one not installed.
needs() {
  local c
  for c in "$@"; do
    command -v "$c" >/dev/null || { echo "$c is missing: skipped"; exit 77; }
  done
}

# private_work [STOP]: `work`, a new directory removed on exit, with a private XDG_RUNTIME_DIR in
# it for the test's own servers, which the command STOP ends on exit (by default a PulseAudio
# started there).
private_work() {
  work=$(mktemp -d)
  export XDG_RUNTIME_DIR=$work/run
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  stop_on_exit=${1:-"pulseaudio --kill"}
  trap '$stop_on_exit 2>/dev/null; rm -rf "$work"' EXIT
}

# private_display: an Xvfb of the test's own as DISPLAY (a display the test may stop is no one
# else's), its pid in `xvfb_pid` for the test to end; its number is kept in $work/display.
private_display() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
  done
  [[ -s $work/display ]] || { echo "FAIL: Xvfb did not start"; exit 1; }
  export DISPLAY=:$(head -1 "$work/display")
}

# in_display ARG...: this script again inside a virtual display, as `bash $0 --session ARG...`,
# under the command in the array `session_bus` where a test sets one.
in_display() {
  ${session_bus[@]+"${session_bus[@]}"} xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" \
    --session "$@"
}

# start_program ENV...: the program started under `env ENV...` (env's -u options first), with
# SDL_AUDIODRIVER and CGAPIANO_AUDIO unset unless ENV sets them, its pid in `pid` and its window
# in `wid`, the window's geometry in WIDTH, HEIGHT, X and Y; status 1 when no window appears.
start_program() {
  env -u SDL_AUDIODRIVER -u CGAPIANO_AUDIO "$@" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$program" \
    >"$work/stdout.txt" 2>"$work/stderr.txt" &
  pid=$!
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared"; kill "$pid"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$wid")"
}

# at X Y: window coordinates of pixel (X, Y) of the picture.
at() { screen_at "$WIDTH" "$HEIGHT" "$1" "$2"; }

# click X Y HOLD: the left button held HOLD seconds on pixel (X, Y).
click() {
  xdotool mousemove --window "$wid" $(at "$1" "$2") mousedown 1
  sleep "$3"
  xdotool mouseup 1
}

# expect STATE WHY: waits until the disk driver's file $dir/audio.raw is STATE (sounding or quiet),
# as the program `waiter` tells; when it never is, WHY goes to $dir/error.txt and the status is 1.
expect() {
  "$waiter" "$dir/audio.raw" "$1" 2>>"$dir/error.txt" && return 0
  echo "$2" >>"$dir/error.txt"
  return 1
}

# guard PID TICKS: PID killed when it is still there after TICKS hundredths of a second, so that
# a program that hangs is reported instead of holding the test; over as soon as PID is gone.
guard() {
  local i
  for ((i = 0; i < $2; ++i)); do
    sleep 0.01
    kill -0 "$1" 2>/dev/null || return 0
  done
  kill -KILL "$1" 2>/dev/null
}

# end_program: SIGTERM, and how it ended in status.txt.
end_program() {
  kill -TERM "$pid"
  wait "$pid"
  echo "status $?" >"$work/status.txt"
}

# The checks after the session: each failure is said, and sets `failed`.
failed=0
fail() {
  echo "FAIL: $1"
  failed=1
}

# ended_well: the session finished, the program ended with status 0 on SIGTERM and the
# sanitizers reported no fault; the program's standard error is shown first.
ended_well() {
  cat "$work/stderr.txt" 2>/dev/null
  [[ -f $work/status.txt ]] || { fail "the session did not finish"; return; }
  local status
  status=$(cat "$work/status.txt")
  [[ $status == "status 0" ]] || fail "cgapiano ended with $status on SIGTERM"
  ! grep -q "ERROR: AddressSanitizer\|runtime error" "$work/stderr.txt" ||
    fail "the sanitizers reported a fault"
}

# not_disk_lines FILE: the lines of the program's standard error in FILE less those of SDL's disk
# driver, which says where it writes.
not_disk_lines() { grep -v "disk i/o audio\|Writing to file" "$1" 2>/dev/null; }

# run_checked NAME: what every run in $work/NAME is checked for first, under its heading: a
# step of it that went wrong (error.txt, shown), else no sanitizer fault in its standard error
# (shown less the disk driver's lines) and status 0 in status.txt. Status 1 when a step went
# wrong or the run did not finish: its other checks would tell nothing.
run_checked() {
  local dir=$work/$1 status
  echo "== $1"
  if [[ -s $dir/error.txt ]]; then
    cat "$dir/error.txt"
    failed=1
    return 1
  fi
  not_disk_lines "$dir/stderr.txt"
  ! grep -q "Sanitizer\|runtime error" "$dir/stderr.txt" 2>/dev/null || fail "a fault was reported"
  [[ -f $dir/status.txt ]] || { fail "the run did not finish"; return 1; }
  status=$(cat "$dir/status.txt")
  [[ $status == 0 ]] || fail "cgapiano ended with status $status"
}

# said_once PATTERN [FILE]: exactly one line of the program's standard error (or FILE) matches.
said_once() {
  local n
  n=$(grep -c -- "$1" "${2:-$work/stderr.txt}")
  [[ $n == 1 ]] || fail "\"$1\" was said $n times, not once"
}

# own_lines_only [FILE]: every line of the program's standard error (or FILE) is its own.
own_lines_only() {
  local n
  n=$(grep -vc "^cgapiano: " "${1:-$work/stderr.txt}")
  [[ $n == 0 ]] || fail "$n lines on standard error that are not the program's own"
}

# sounding FILE: how many samples of a raw 16-bit recording are not silent.
sounding() {
  od -An -v -td2 -w2 "$1" 2>/dev/null | awk '$1 > 1000 || $1 < -1000 { n++ } END { print n + 0 }'
}

# heard FILE WHAT: the raw 16-bit recording FILE (WHAT, for the log) sounded for a tenth of a
# second at least.
heard() {
  local n
  n=$(sounding "$1")
  echo "$2: $n sounding samples"
  ((n > 4800)) || fail "no sound reached the $2"
}
