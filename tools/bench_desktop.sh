#!/usr/bin/env bash
# Measures the desktop program under Xvfb, its sound going to SDL's disk driver:
#   resident memory on the piano screen (and what makes it up), the process's threads and
#   virtual size; CPU (percent of one core) over SECONDS idle on the piano screen, over SECONDS of
#   a held note and over SECONDS of the first menu tune (about 32 s long); the time from start to
#   the window mapped and to the title fully shown; and the time from a click's arrival to the
#   moment the tone's first sample is handed to the audio device. Then tools/bench_sound.sh, if
#   there is one, for the audio figures on a sound server.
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
  BENCH_SESSION=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$seconds"
  if [[ -f tools/bench_sound.sh ]]; then bash tools/bench_sound.sh "$seconds"; fi
  exit
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
hz=$(getconf CLK_TCK)
. "$OLDPWD/tests/desktop/window.sh"

cpu_ticks() { awk '{ print $14 + $15 }' "$1"; }
# The whole process, and its main thread apart: "TOTAL % (main thread MAIN %)".
cpu_percent() {  # PID SECONDS
  local a b m n
  a=$(cpu_ticks "/proc/$1/stat")
  m=$(cpu_ticks "/proc/$1/task/$1/stat")
  sleep "$2"
  b=$(cpu_ticks "/proc/$1/stat")
  n=$(cpu_ticks "/proc/$1/task/$1/stat")
  awk -v a="$a" -v b="$b" -v m="$m" -v n="$n" -v hz="$hz" -v s="$2" \
    'BEGIN { printf "%.2f %% (main thread %.2f %%)", (b - a) * 100 / hz / s, (n - m) * 100 / hz / s }'
}
status_kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
ms_since() {  # START PROBE-NAME: milliseconds from START (epoch seconds) to the probe
  awk -v t0="$1" -v what="$2" '$2 == what { printf "%.1f ms", ($4 - t0) * 1000; exit }' probes.txt
}

started=$EPOCHREALTIME
CGAPIANO_PROBES=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  "$build/host/sdl/cgapiano" >stdout.txt 2>probes.txt &
pid=$!
# Seen from outside too, as another client sees it (a look every 10 ms or so).
until xdotool search --onlyvisible --name '^cgapiano$' >/dev/null 2>&1; do sleep 0.01; done
visible=$EPOCHREALTIME
wid=$(find_window)
eval "$(xdotool getwindowgeometry --shell "$wid")"
at() { screen_at "$WIDTH" "$HEIGHT" "$1" "$2"; }
# The start-up tune is cut, and the piano screen waits.
sleep 1
xdotool mousemove --window "$wid" $(at 160 180) click 1
sleep 2

idle=$(cpu_percent "$pid" "$seconds")
rss=$(status_kib "$pid" VmRSS)
anon=$(status_kib "$pid" RssAnon)
file=$(status_kib "$pid" RssFile)
shmem=$(status_kib "$pid" RssShmem)
size=$(status_kib "$pid" VmSize)
threads=$(status_kib "$pid" Threads)
# White key 12, A4.
xdotool mousemove --window "$wid" $(at 190 100) mousedown 1
sleep 1
held=$(cpu_percent "$pid" "$seconds")
xdotool mouseup 1
sleep 1
# The menu, then its first tune.
xdotool mousemove --window "$wid" $(at 80 170) click 1
sleep 0.5
xdotool mousemove --window "$wid" $(at 40 12) click 1
sleep 0.5
tune=$(cpu_percent "$pid" "$((seconds < 30 ? seconds : 30))")
xdotool key --window "$wid" Escape
sleep 1

xdotool mousemove --window "$wid" $(at 190 100)
for _ in $(seq 10); do
  xdotool mousedown 1
  sleep 0.2
  xdotool mouseup 1
  sleep 0.4
done
peak=$(status_kib "$pid" VmHWM)
kill -TERM "$pid"
wait "$pid" || true

echo "resident memory, piano screen: $((rss / 1024)) MiB (anonymous $((anon / 1024)), files $((file / 1024)), shared $((shmem / 1024)); peak $((peak / 1024)) MiB)"
echo "threads, virtual size:         $threads, $((size / 1024)) MiB"
echo "idle on the piano screen:      $idle of a core over $seconds s"
echo "a held note:                   $held of a core over $seconds s"
echo "the first menu tune:           $tune of a core over $((seconds < 30 ? seconds : 30)) s"
echo "start to window mapped:        $(ms_since "$started" window-mapped) (seen by another client after $(awk -v a="$started" -v b="$visible" 'BEGIN { printf "%.1f", (b - a) * 1000 }') ms)"
echo "start to title shown:          $(ms_since "$started" title-shown)"
grep "input-to-sample" probes.txt | awk '{ print $3 }' | sort -n | awk '{ v[NR] = $1 } END {
  printf "click to first sample:         median %.2f ms, worst %.2f ms over %d clicks\n", v[int((NR + 1) / 2)], v[NR], NR
}'
