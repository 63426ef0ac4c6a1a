#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz and runs each for SECONDS (default 60),
# starting from its seed corpus under fuzz/corpus/. Exits non-zero when any target fails.
#   tools/fuzz.sh 600           ten minutes each, one after another
#   tools/fuzz.sh 15 script     only the named targets
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(snd_player decode_rle short_names script sndtool midi_import)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCGAPIANO_FUZZ=ON -DCGAPIANO_TESTS=OFF -DCGAPIANO_DESKTOP=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# Inputs the fuzzer finds go to a scratch corpus, so the seeds in the repository stay as they are.
work=$root/build-fuzz/work
mkdir -p "$work"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  echo "== fuzz_$t for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$root/build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
    -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" \
    "$work/$t/corpus" "$root/fuzz/corpus/$t" 2>"$work/$t/log"; then
    status=1
    echo "fuzz_$t FAILED; the input is in $work/$t/artifacts/, the log in $work/$t/log"
    grep -m1 -A12 -E "runtime error|Sanitizer|invariant broken|timeout|out-of-memory" \
      "$work/$t/log" || true
  fi
  grep -E "^#[0-9]+[[:space:]]+DONE" "$work/$t/log" | tail -1 || true
done
exit "$status"
