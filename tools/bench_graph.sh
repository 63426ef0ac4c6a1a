#!/usr/bin/env bash
# The desktop's sound on PipeWire and on JACK, each server started here with a null sink or its
# dummy driver: click to sound (median, worst and best of ten) beside the server's own tools,
# pacat's and pw-cat's, from the sound tests' runs; on JACK where each click starts from the
# period that follows it; and CPU of the whole program (percent of one core) idle on the piano
# screen and during the first menu tune, with how often the sound ran dry and changes came late,
# beside what a thread costs here that only wakes once a cycle at 128 and 256 frames (and as
# often as the program draws during a tune), doing nothing: the least any client can cost.
# With --soak, only that count, over MINUTES of the first menu tune played again and again on
# PipeWire through our own output.
#
#     bash tools/bench_graph.sh [SECONDS]       (default 30; BUILD_DIR=... for another build)
#     bash tools/bench_graph.sh --soak [MINUTES]   (default 10)
#
# Builds build/release first. Needs xvfb-run, xdotool, PipeWire with wireplumber and
# pipewire-pulse, dbus, pulseaudio-utils, jackd2, python3-jack-client and sox.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${BUILD_DIR:-build/release}")
seconds=${1:-30}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j6 --target cgapiano sndtool capture_check stamp press tone_feed \
  >/dev/null
d=$build/tests/desktop
tools=("$build/host/sdl/cgapiano" "$build/tools/sndtool/sndtool" "$d/capture_check" "$d/stamp"
  "$d/press" "$d/tone_feed")

# The sound test's figures: its last run, which is the one its checks are about.
clicks() {  # LABEL TEST-OPTION...
  local label=$1
  shift
  { bash tests/desktop/pulse_test.sh "$@" "${tools[@]}" || true; } 2> >(grep -v "Broken pipe" >&2) |
    awk -v l="$label" '
    /^== run [0-9] again/ { delete out; n = 0 }
    /^== / { part = $0 }
    /^delay:/ && part ~ /ten clicks/ { out[n++] = l ", click to sound:   " substr($0, 8) }
    /^delay:/ && part ~ /paused/ { out[n++] = l ", after a rest:     " substr($0, 8) }
    /^delay:/ && part ~ /pacat/ { out[n++] = l ", pacat:            " substr($0, 8) }
    /^delay:/ && part ~ /pw-cat/ { out[n++] = l ", pw-cat (128):     " substr($0, 8) }
    /^periods:/ { out[n++] = l ", periods in:       " substr($0, 10) }
    /^FAIL/ { out[n++] = l ": " $0 }
    END { for (i = 0; i < n; i++) print out[i] }' || true
}

# CPU of PID over SECONDS: utime and stime of all its threads, as a percent of one core.
cpu() {
  local before after hz
  hz=$(getconf CLK_TCK)
  before=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
  sleep "$2"
  after=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
  awk -v a="$before" -v b="$after" -v s="$2" -v hz="$hz" 'BEGIN { printf "%.2f %%", (b - a) / hz / s * 100 }'
}

# Runs inside a session bus and a virtual display: the program on PipeWire, its output chosen
# by ENV (nothing: ours), idle and then playing the first menu tune.
cpu_session() {
  local label=$1 env=$2 work
  work=$(mktemp -d)
  export XDG_RUNTIME_DIR=$work/run
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  . tests/desktop/window.sh
  . tests/desktop/pulse_server.sh
  start_pipewire "$XDG_RUNTIME_DIR/pw.log" || { echo "$label: PipeWire did not start"; return 1; }
  env -u SDL_AUDIODRIVER -u CGAPIANO_AUDIO $env CGAPIANO_PROBES=1 "${tools[0]}" >/dev/null \
    2>"$work/probes.txt" &
  local pid=$! wid WIDTH HEIGHT X Y SCREEN WINDOW
  wid=$(find_window)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  at() { screen_at "$WIDTH" "$HEIGHT" "$1" "$2"; }
  sleep 1
  xdotool mousemove --window "$wid" $(at 160 180) click 1
  # Long enough a silence for the stream to rest.
  sleep 3
  local idle tune
  idle=$(cpu "$pid" "$seconds")
  xdotool mousemove --window "$wid" $(at 80 170) click 1
  sleep 0.5
  xdotool mousemove --window "$wid" $(at 40 12) click 1
  sleep 0.5
  if [[ -n ${soak:-} ]]; then
    # Again every 45 s, from the piano screen the tune ends on: a rest between tunes, too.
    local end=$((SECONDS + 60 * soak))
    while ((SECONDS < end)); do
      sleep 45
      xdotool mousemove --window "$wid" $(at 80 170) click 1
      sleep 0.5
      xdotool mousemove --window "$wid" $(at 40 12) click 1
    done
    kill -TERM "$pid"
    wait "$pid" || true
    stop_pipewire
    echo "$label, $soak minutes of tunes: $(awk '/^probe audio ran dry/ { print "ran dry " $5 " times, late changes " $9 }' "$work/probes.txt")"
    grep "^cgapiano:" "$work/probes.txt" | sed "s/^/$label says: /" || true
    rm -rf "$work"
    return
  fi
  tune=$(cpu "$pid" "$((seconds < 30 ? seconds : 30))")
  kill -TERM "$pid"
  wait "$pid" || true
  # The server's own tool playing a tone on the same graph, where the program played on it.
  local pwcat=()
  if [[ -z $env ]]; then
    sox -q -n -r 48000 -c 1 -b 16 "$work/tone.wav" synth "$((seconds + 5))" sine 440 gain -6
    local q
    for q in 128 256; do
      pw-cat -p --latency="$q" "$work/tone.wav" 2>/dev/null &
      local cat=$!
      sleep 2
      pwcat+=("$label, pw-cat alone at $q:      $(cpu "$cat" "$seconds") of a core over $seconds s")
      kill "$cat" 2>/dev/null
      wait "$cat" 2>/dev/null || true
    done
  fi
  stop_pipewire
  echo "$label, idle on the piano screen: $idle of a core over $seconds s"
  echo "$label, the first menu tune:      $tune of a core over $((seconds < 30 ? seconds : 30)) s"
  ((${#pwcat[@]})) && printf '%s\n' "${pwcat[@]}"
  echo "$label, the whole run:            $(awk '/^probe audio ran dry/ { print "ran dry " $5 " times, late changes " $9 }' "$work/probes.txt")"
  grep "^cgapiano:" "$work/probes.txt" | sed "s/^/$label says: /" || true
  rm -rf "$work"
}

if [[ ${1:-} == --soak ]]; then
  export soak=${2:-10}
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --cpu 1 "PipeWire, ours" \
    2> >(grep -v "dbus-daemon" >&2)
  exit
fi

if [[ ${1:-} == --cpu ]]; then
  shift
  seconds=$1
  cpu_session "$2" "${3:-}"
  exit
fi

clicks "PipeWire, ours" --pipewire native
clicks "PipeWire, our PulseAudio client" --pipewire pulseaudio
clicks "JACK at 128 frames" --jack
for run in "PipeWire, ours|" "PipeWire, our PulseAudio client|SDL_AUDIODRIVER=pulseaudio"; do
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --cpu "$seconds" \
    "${run%%|*}" "${run#*|}" 2> >(grep -v "dbus-daemon" >&2)
done
wake=$(mktemp)
g++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$wake" tools/wake_cost.cpp
for rate in 375 188 42; do
  echo "a thread woken $rate times a second, doing nothing: $("$wake" "$rate" 10)"
done
rm -f "$wake"
