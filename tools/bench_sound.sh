#!/usr/bin/env bash
# The desktop's sound on a real PulseAudio server started here: click to sound beside pacat's
# own path (median and worst of ten, and of three after the stream paused in silence), the
# start-up tune against the render, and the loss and return of the server, from the
# desktop.pulseaudio check's run. (The recorder's complaint that its reader went away at the
# end of each recording is left out.)
#
#     bash tools/bench_sound.sh        (BUILD_DIR=... for another build than build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${BUILD_DIR:-build/release}")
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target cgapiano sndtool capture_check stamp press tone_feed \
  >/dev/null
d=$build/tests/desktop
bash tests/desktop/pulse_test.sh "$build/host/sdl/cgapiano" "$build/tools/sndtool/sndtool" \
  "$d/capture_check" "$d/stamp" "$d/press" "$d/tone_feed" 2> >(grep -v "^write() failed: Broken pipe$" >&2) |
  awk '
  /^== / { part = $0 }
  /^delay:/ && part ~ /ten clicks/ { print "click to sound on PulseAudio:   " substr($0, 8) }
  /^delay:/ && part ~ /paused/ { print "the same after a pause:         " substr($0, 8) }
  /^delay:/ && part ~ /pacat/ { print "pacat on the same server:       " substr($0, 8) }
  /^note / { notes++ } /^FAIL/ { fails++; print }
  END { printf "start-up tune: %d notes compared with the render, %d checks failed\n", notes, fails }'
