#!/usr/bin/env bash
# Measures the desktop program under Xvfb, its sound going to a PulseAudio server started here
# (a null sink, a private runtime directory, logging at debug level so that its underruns show):
#   resident memory on the piano screen (and what makes it up), the process's threads and
#   virtual size; CPU (percent of one core, the whole process and each thread apart) over
#   SECONDS idle on the piano screen, over SECONDS of a held note and over SECONDS of the first
#   menu tune (about 32 s long); the time from start to the window mapped and to the title fully
#   shown; the time from a click's arrival to the moment the tone's first sample is handed over;
#   and how often the sound ran dry, as the program and as the server saw it. A short run on
#   SDL's disk driver follows, for comparison. Then tools/bench_sound.sh, for click to sound as
#   the server's monitor records it beside pacat's path.
#
#     bash tools/bench_desktop.sh [--long] [SECONDS]        (default 30)
#
# With --long, also MINUTES (BENCH_MINUTES, default 10) each of idle on the piano screen, of a
# held note and of the first menu tune played again each time it ends, with the program's
# "ran dry" and "late changes" counts per minute and the server's underruns: half an hour
# (BENCH_PHASES="held tunes", say, for some of them).
# Builds build/release first (BUILD_DIR=... for another). Needs xvfb-run, xdotool, pulseaudio
# and pulseaudio-utils.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${BUILD_DIR:-build/release}")
export BUILD_DIR=$build
. tests/desktop/window.sh
. tests/desktop/pulse_server.sh

# Nanoseconds each thread of PID has run: "TID NAME NANOSECONDS" a line.
thread_times() {
  local t name
  for t in /proc/"$1"/task/*; do
    name=$(tr -c '[:alnum:]_.\n-' _ <"$t/comm") || continue
    echo "${t##*/} $name $(awk '{ print $1 }' "$t/schedstat" 2>/dev/null || echo 0)"
  done
}
# CPU over SECONDS: "TOTAL % (main thread M %, audio thread A %, others O %)", the audio thread
# being libpulse's loop or SDL's audio thread.
cpu_percent() {  # PID SECONDS
  local before after
  before=$(thread_times "$1")
  sleep "$2"
  after=$(thread_times "$1")
  awk -v pid="$1" -v s="$2" -v before="$before" '
    BEGIN { n = split(before, b, "\n"); for (i = 1; i <= n; i++) { split(b[i], f, " "); t0[f[1]] = f[3] } }
    { d = ($3 - ($1 in t0 ? t0[$1] : 0)) / 1e9 / s * 100; total += d
      if ($1 == pid) main += d; else if ($2 ~ /^(threaded-ml|SDLAudio)/) audio += d; else other += d }
    END { printf "%.2f %% (main thread %.2f %%, audio thread %.2f %%, others %.2f %%)", total, main, audio, other }
  ' <<<"$after"
}
status_kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
ms_since() {  # START PROBE-NAME: milliseconds from START (epoch seconds) to the probe
  awk -v t0="$1" -v what="$2" '$2 == what { printf "%.1f ms", ($4 - t0) * 1000; exit }' probes.txt
}
# The probes of the ten clicks alone, after the FROM-th (a tune's first note has one too).
clicks_line() {  # FROM
  grep "input-to-sample" probes.txt | tail -n +"$(($1 + 1))" | awk '{ print $3 }' | sort -n | awk '{ v[NR] = $1 } END {
    if (NR) printf "median %.2f ms, worst %.2f ms over %d clicks", v[int((NR + 1) / 2)], v[NR], NR
    else printf "no probe"
  }'
}
dry_line() {
  awk '$2 == "audio" && $3 == "ran" { printf "ran dry %s times, late changes %s", $5, $9 }' probes.txt
}
# The server's log since line FROM: underruns of the program's stream, and how often one ended
# (which counts the stream's start and every resumption after a pause too).
server_line() {  # FROM
  tail -n +"$(($1 + 1))" "$work/pa.log" | awk '
    /nderrun of / { under++ } /end of underrun/ { ended++ }
    END { printf "server: %d underruns, %d ends of one", under, ended }'
}
log_lines() { wc -l <"$work/pa.log"; }

# Starts the program on DRIVER (empty: its own PulseAudio client) and waits for its window;
# sets pid, wid, started, visible and at().
launch() {
  started=$EPOCHREALTIME
  if [[ -n $1 ]]; then
    CGAPIANO_PROBES=1 SDL_AUDIODRIVER=$1 SDL_DISKAUDIOFILE=$work/audio.raw \
      "$build/host/sdl/cgapiano" >stdout.txt 2>probes.txt &
  else
    CGAPIANO_PROBES=1 "$build/host/sdl/cgapiano" >stdout.txt 2>probes.txt &
  fi
  pid=$!
  # Seen from outside too, as another client sees it (a look every 10 ms or so).
  until xdotool search --onlyvisible --name '^cgapiano$' >/dev/null 2>&1; do sleep 0.01; done
  visible=$EPOCHREALTIME
  wid=$(find_window)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  # The start-up tune is cut, and the piano screen waits.
  sleep 1
  xdotool mousemove --window "$wid" $(at 160 180) click 1
  sleep 2
}
at() { screen_at "$WIDTH" "$HEIGHT" "$1" "$2"; }
finish() {
  kill -TERM "$pid"
  wait "$pid" || true
}
clicks_before() { grep -c "input-to-sample" probes.txt || true; }
ten_clicks() {
  xdotool mousemove --window "$wid" $(at 190 100)
  for _ in $(seq 10); do
    xdotool mousedown 1
    sleep 0.2
    xdotool mouseup 1
    sleep 0.4
  done
}
hold_a4() { xdotool mousemove --window "$wid" $(at 190 100) mousedown 1; }
# The menu, then its first tune. Each opening of the menu goes on from the name after the last
# shown, two further round the nine tunes each time, so the first tune's cell moves.
openings=0
first_tune() {
  local cell=$(((9 - openings * 2 % 9) % 9))
  openings=$((openings + 1))
  xdotool mousemove --window "$wid" $(at 80 170) click 1
  sleep 0.5
  xdotool mousemove --window "$wid" $(at $((40 + cell % 4 * 80)) $((12 + cell / 4 * 24))) click 1
}

# Over SECONDS on the piano screen idle, then as many of a held note and of the first menu tune.
session_pulse() {
  local seconds=$1 from idle rss anon file shmem size threads held latency tune peak
  from=$(log_lines)
  launch ""
  idle=$(cpu_percent "$pid" "$seconds")
  rss=$(status_kib "$pid" VmRSS)
  anon=$(status_kib "$pid" RssAnon)
  file=$(status_kib "$pid" RssFile)
  shmem=$(status_kib "$pid" RssShmem)
  size=$(status_kib "$pid" VmSize)
  threads=$(status_kib "$pid" Threads)
  hold_a4
  sleep 1
  held=$(cpu_percent "$pid" "$seconds")
  latency=$(pactl list sink-inputs | awk '/Buffer Latency:/ { b = $3 / 1000 } /Sink Latency:/ { s = $3 / 1000 }
    END { printf "buffer %.1f ms, sink %.1f ms", b, s }')
  xdotool mouseup 1
  sleep 1
  first_tune
  sleep 0.5
  tune=$(cpu_percent "$pid" "$((seconds < 30 ? seconds : 30))")
  xdotool key --window "$wid" Escape
  sleep 1
  local first
  first=$(clicks_before)
  ten_clicks
  peak=$(status_kib "$pid" VmHWM)
  local server
  server=$(server_line "$from")
  finish

  echo "== on PulseAudio (the program's own client)"
  echo "resident memory, piano screen: $((rss / 1024)) MiB (anonymous $((anon / 1024)), files $((file / 1024)), shared $((shmem / 1024)); peak $((peak / 1024)) MiB)"
  echo "threads, virtual size:         $threads, $((size / 1024)) MiB"
  echo "idle on the piano screen:      $idle of a core over $seconds s"
  echo "a held note:                   $held of a core over $seconds s"
  echo "the first menu tune:           $tune of a core over $((seconds < 30 ? seconds : 30)) s"
  echo "start to window mapped:        $(ms_since "$started" window-mapped) (seen by another client after $(awk -v a="$started" -v b="$visible" 'BEGIN { printf "%.1f", (b - a) * 1000 }') ms)"
  echo "start to title shown:          $(ms_since "$started" title-shown)"
  echo "click to first sample:         $(clicks_line "$first" || true)"
  echo "the stream, as the server says: $latency (during the held note)"
  echo "the whole run:                 $(dry_line); $server"
}

# The same program on SDL's disk driver, for comparison: a few figures, briefly.
session_disk() {
  local seconds=$1 idle rss
  launch disk
  idle=$(cpu_percent "$pid" "$seconds")
  rss=$(status_kib "$pid" VmRSS)
  local first
  first=$(clicks_before)
  ten_clicks
  finish
  echo "== on SDL's disk driver"
  echo "disk driver: resident $((rss / 1024)) MiB; idle $idle of a core over $seconds s"
  echo "disk driver: start to title shown $(ms_since "$started" title-shown); click to first sample $(clicks_line "$first" || true)"
}

# MINUTES each of idle, a held note and the first menu tune over and over, a program each.
session_long() {
  local minutes=$1 what from before after began took end dry span length
  span=$(awk -v m="$minutes" 'BEGIN { print m * 60 }')
  # The tune's own length and a little more, so that the menu's click never stops it.
  length=$(awk 'BEGIN { print 588 / 18.2065 + 1.2 }')
  for what in ${BENCH_PHASES:-idle held tunes}; do
    launch ""
    openings=0
    from=$(log_lines)
    before=$(thread_times "$pid")
    began=$EPOCHREALTIME
    case $what in
    idle) sleep "$span" ;;
    held)
      hold_a4
      sleep "$span"
      xdotool mouseup 1
      ;;
    tunes)
      end=$(awk -v t="$began" -v s="$span" 'BEGIN { printf "%.6f", t + s }')
      while awk -v e="$end" -v t="$EPOCHREALTIME" 'BEGIN { exit !(t < e) }'; do
        first_tune
        sleep "$length"
      done
      ;;
    esac
    took=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
    after=$(thread_times "$pid")
    local server
    server=$(server_line "$from")
    finish
    dry=$(awk '$2 == "audio" && $3 == "ran" { print $5, $9 }' probes.txt)
    awk -v what="$what" -v took="$took" -v dry="$dry" -v server="$server" -v pid="$pid" \
      -v before="$before" -v after="$after" 'BEGIN {
      split(dry, d, " "); m = took / 60
      n = split(before, b, "\n"); for (i = 1; i <= n; i++) { split(b[i], f, " "); t0[f[1]] = f[3] }
      n = split(after, a, "\n"); for (i = 1; i <= n; i++) { split(a[i], f, " "); cpu += f[3] - t0[f[1]] }
      printf "%-6s %.1f min: ran dry %d times (%.2f a minute), late changes %d (%.2f a minute); %s; CPU %.2f %% of a core\n",
        what, m, d[1], d[1] / m, d[2], d[2] / m, server, cpu / 1e9 / took * 100
    }'
  done
}

if [[ ${1:-} == --session ]]; then
  mode=$2 work=$3
  cd "$work"
  "session_$mode" "$4"
  exit
fi

long=0
if [[ ${1:-} == --long ]]; then
  long=1
  shift
fi
seconds=${1:-30}
minutes=${BENCH_MINUTES:-10}
for c in xvfb-run xdotool pulseaudio pactl; do
  command -v $c >/dev/null || { echo "$c is missing"; exit 1; }
done
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target cgapiano >/dev/null

work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
trap 'pulseaudio --kill 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
start_pulseaudio "$work/pa.log" --log-level=debug || { echo "PulseAudio did not start"; exit 1; }

session() { xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --session "$@"; }
session pulse "$work" "$seconds"
session disk "$work" 10
if ((long)); then
  echo "== $minutes minutes each on PulseAudio"
  session long "$work" "$minutes"
fi
pulseaudio --kill
bash tools/bench_sound.sh
