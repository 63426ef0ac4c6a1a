#!/usr/bin/env bash
# Measures the desktop program under Xvfb, its sound going to SDL's disk driver:
#   CPU (percent of one core) over SECONDS idle on the piano screen and over SECONDS of a held
#   note, resident memory, time from start to the first presented frame, and the time from a
#   click's arrival to the moment the tone's first sample is handed to the audio device.
#
#     bash tools/bench_desktop.sh [SECONDS]        (default 30)
#
# Builds build/release first (BUILD_DIR=... for another). Needs xvfb-run and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=$(realpath -m "${BUILD_DIR:-build/release}")
export BUILD_DIR=$build

if [[ ${BENCH_SESSION:-} != 1 ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target cgapiano >/dev/null
  BENCH_SESSION=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$seconds"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
hz=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
cpu_percent() {  # PID SECONDS
  local a b
  a=$(cpu_ticks "$1")
  sleep "$2"
  b=$(cpu_ticks "$1")
  awk -v a="$a" -v b="$b" -v hz="$hz" -v s="$2" 'BEGIN { printf "%.2f", (b - a) * 100 / hz / s }'
}

CGAPIANO_PROBES=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  "$build/host/sdl/cgapiano" >stdout.txt 2>probes.txt &
pid=$!
wid=$(xdotool search --sync --name '^cgapiano$' | head -1)
# The window is 960 x 720: the picture fills it, 3 window pixels a screen pixel.
sleep 1
xdotool mousemove --window "$wid" 480 540 mousedown 1
sleep 0.15
xdotool mouseup 1
sleep 2

idle=$(cpu_percent "$pid" "$seconds")
xdotool mousemove --window "$wid" 571 301 mousedown 1
sleep 1
held=$(cpu_percent "$pid" "$seconds")
xdotool mouseup 1
sleep 1

for _ in $(seq 10); do
  xdotool mousedown 1
  sleep 0.2
  xdotool mouseup 1
  sleep 0.4
done
rss=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
peak=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
kill -TERM "$pid"
wait "$pid" || true

echo "idle on the piano screen: $idle % of a core over $seconds s"
echo "a held note:              $held % of a core over $seconds s"
echo "resident memory:          $((rss / 1024)) MiB (peak $((peak / 1024)) MiB)"
grep "first-frame" probes.txt | sed 's/probe first-frame/first frame presented:   /'
grep "input-to-sample" probes.txt | awk '{ print $3 }' | sort -n | awk '{ v[NR] = $1 } END {
  printf "click to first sample:    median %.2f ms, worst %.2f ms over %d clicks\n", v[int((NR + 1) / 2)], v[NR], NR
}'
