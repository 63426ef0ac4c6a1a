#!/usr/bin/env bash
# A burst of clicks on the desktop program under Xvfb, playing on a private PulseAudio server's
# null sink: RATE clicks a second for SECONDS on A4, the program's resident memory once a second
# meanwhile, then a click on Quit. From the sink's monitor it tells how long A4 sounded on after
# the last click, and how long after the Quit the farewell tune began; a press held a second after
# the Quit cuts that tune short, and it tells how long after the Quit the program ended.
#
#     bash tools/bench_clicks.sh [CGAPIANO] [SECONDS] [RATE]
#
# CGAPIANO defaults to the sanitized build's program (build/sanitize), SECONDS to 30, RATE to 1000.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/sanitize/host/sdl/cgapiano}")
seconds=${2:-30}
rate=${3:-1000}

if [[ ${BENCH_CLICKS_SESSION:-} == 1 ]]; then
  . "$root/tests/desktop/window.sh"
  cd "$work"
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$program" 2>stderr.txt &
  pid=$!
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared"; kill "$pid"; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  at() {  # the root window's point of pixel (X, Y) of the picture
    local p
    read -r -a p <<<"$(screen_at "$WIDTH" "$HEIGHT" "$1" "$2")"
    echo "$((X + p[0])) $((Y + p[1]))"
  }
  # The start-up tune cut by a press held over the title, then the piano screen.
  sleep 1
  xdotool mousemove $(at 160 20) mousedown 1
  sleep 1.5
  xdotool mouseup 1
  sleep 1
  (
    start=$(date +%s.%N)
    while kill -0 "$pid" 2>/dev/null; do
      echo "$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.1f", a - b }')" \
        "$(ps -o rss= -p "$pid" 2>/dev/null || echo 0)"
      sleep 1
    done
  ) >rss.txt &
  sampler=$!
  read -r -a a4 <<<"$(at 190 120)"
  if [[ -n ${record:-} ]]; then
    parec -d rec.monitor --raw --format=s16le --rate=48000 --channels=1 --latency-msec=2 \
      >sink.raw &
    recorder=$!
    date +%s.%N >recording_from.txt
  fi
  "$burst" "${a4[0]}" "${a4[1]}" "$rate" "$seconds"
  date +%s.%N >last_click.txt
  # Quit at once, and a press held into the farewell tune a second later to cut it short.
  xdotool mousemove $(at 300 190) mousedown 1
  quit=$(date +%s.%N)
  echo "$quit" >quit.txt
  sleep 0.02
  xdotool mouseup 1
  sleep 1
  xdotool mousedown 1
  sleep 0.3
  xdotool mouseup 1
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  ended=$(date +%s.%N)
  if kill -0 "$pid" 2>/dev/null; then
    echo "the program still ran a minute after the Quit"
    kill "$pid"
  fi
  wait "$pid" || true
  kill "$sampler" 2>/dev/null || true
  [[ -n ${recorder:-} ]] && kill "$recorder" 2>/dev/null
  awk -v a="$ended" -v b="$quit" 'BEGIN { printf "ended %.2f s after the Quit (to 0.1 s)\n", a - b }'
  exit 0
fi

command -v xvfb-run >/dev/null || { echo "xvfb-run is missing"; exit 1; }
[[ -x $program ]] || { echo "no program at $program"; exit 1; }
work=$(mktemp -d)
pulse=""
cleanup() {
  [[ -n $pulse ]] && pulseaudio --kill 2>/dev/null
  for _ in $(seq 50); do pgrep -u "$(id -u)" -f "pulseaudio.*$work" >/dev/null || break; sleep 0.1; done
  rm -rf "$work"
}
trap cleanup EXIT

burst=$work/click_burst
g++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$burst" "$root/tools/click_burst.cpp" \
  $(pkg-config --cflags --libs x11 xtst)

# A real sound server, so that the notes the burst makes are played as a user would hear them.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
. "$root/tests/desktop/pulse_server.sh"
if start_pulseaudio "$work/pulse.log"; then
  pulse=yes
  export SDL_AUDIODRIVER=pulseaudio
else
  echo "no PulseAudio server: SDL's dummy driver instead"
  export SDL_AUDIODRIVER=dummy
fi

echo "$program, $rate clicks a second for $seconds s"
work=$work burst=$burst record=$pulse BENCH_CLICKS_SESSION=1 \
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$program" "$seconds" "$rate"
# Resident memory, a line every five seconds, and its range over the burst past its first second.
awk '{ t = $1; kb = $2 }
     NR % 5 == 1 { printf "  %5.1f s  %7.1f MB\n", t, kb / 1024 }
     t >= 1 && t <= '"$seconds"' { if (lo == "" || kb < lo) lo = kb; if (kb > hi) hi = kb }
     END { printf "resident memory during the burst: %.1f to %.1f MB\n", lo / 1024, hi / 1024 }' \
  "$work/rss.txt"
if grep -q . "$work/stderr.txt"; then
  echo "the program said:"
  cat "$work/stderr.txt"
fi

[[ -f $work/sink.raw ]] || exit 0
# The sink's sound in 20 ms windows, each a tone timed by its rising zero crossings: when A4
# (timer divisor 3025, 394.4 Hz) last sounded, and when the farewell tune's first note (3395,
# 351.4 Hz) began.
python3 - "$work" <<'PY'
import array, sys
work = sys.argv[1]
rate, window = 48000, 960
s = array.array('h')
with open(f"{work}/sink.raw", "rb") as f:
    s.frombytes(f.read())
start = float(open(f"{work}/recording_from.txt").read())
last_click = float(open(f"{work}/last_click.txt").read()) - start
quit = float(open(f"{work}/quit.txt").read()) - start
def pitch(i):
    w = s[i:i + window]
    if max(w, default=0) < 500:
        return 0
    ups = [k for k in range(1, len(w)) if w[k - 1] < 0 <= w[k]]
    return (len(ups) - 1) * rate / (ups[-1] - ups[0]) if len(ups) > 2 else 0
last_a4 = farewell = None
for i in range(0, len(s) - window, window):
    t, hz = i / rate, pitch(i)
    if abs(hz - 394.4) < 4:
        last_a4 = t + window / rate
    if farewell is None and t > quit and abs(hz - 351.4) < 4:
        farewell = t
if last_a4 is not None:
    print(f"A4 sounded until {last_a4 - last_click:.2f} s after the last click (to 0.02 s)")
if farewell is not None:
    print(f"the farewell tune began {farewell - quit:.2f} s after the Quit (to 0.02 s)")
PY
