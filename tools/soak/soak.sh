#!/usr/bin/env bash
# A long random session on piano-sim: under AddressSanitizer and UndefinedBehaviorSanitizer, and
# once under valgrind. Checks the trace (notes heard throughout, exit 0), no sanitizer or valgrind
# error, no leak, and resident memory that stays flat from the start of the session to its end.
#
#   tools/soak/soak.sh [--hours H] [--seed N] [--no-valgrind] [--piano-sim PATH]
#
# Without --piano-sim it builds piano-sim twice in build-soak/: sanitize/ and plain/ (for valgrind).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

hours=2
seed=1
valgrind=1
given=""
while (($#)); do
  case $1 in
    --hours) hours=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --no-valgrind) valgrind=0; shift ;;
    --piano-sim) given=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [[ -n $given ]]; then
  sanitized=$given
  plain=$given
else
  cmake -S . -B build-soak/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCGAPIANO_SANITIZE=ON \
    -DCGAPIANO_TESTS=OFF -DCGAPIANO_DESKTOP=OFF >/dev/null
  cmake --build build-soak/sanitize -j"$(nproc)" --target piano-sim >/dev/null
  cmake -S . -B build-soak/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCGAPIANO_TESTS=OFF \
    -DCGAPIANO_DESKTOP=OFF >/dev/null
  cmake --build build-soak/plain -j"$(nproc)" --target piano-sim >/dev/null
  sanitized=$root/build-soak/sanitize/host/sim/piano-sim
  plain=$root/build-soak/plain/host/sim/piano-sim
fi

work=$(mktemp -d /tmp/cgapiano-soak-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tunes"
python3 tools/soak/gen_soak.py --seed "$seed" --hours "$hours" --tunes "$work/tunes" \
  >"$work/session.txt"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

now() { echo "${EPOCHREALTIME/./}"; }
seconds_since() {
  local us=$(($(now) - $1))
  printf '%d.%02d' $((us / 1000000)) $((us % 1000000 / 10000))
}

# The sanitized run: any error or leak ends it with a non-zero status.
began=$(now)
(cd "$work/tunes" && "$sanitized" "$work/session.txt" >"$work/session.trace")
real_s=$(seconds_since "$began")
python3 tools/soak/check_trace.py "$work/session.trace"
echo "sanitized: $hours virtual hours in $real_s s, no error, no leak"

if [[ -z $given ]]; then
  # Resident memory of the plain build, sampled while it runs: the whole script is read at the
  # start, so from the first samples on it must stay flat.
  (cd "$work/tunes" && exec "$plain" "$work/session.txt" >"$work/plain.trace") &
  pid=$!
  : >"$work/rss"
  while kill -0 "$pid" 2>/dev/null; do
    awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null >>"$work/rss" || true
    sleep 0.005
  done
  wait "$pid"
  cmp -s "$work/session.trace" "$work/plain.trace" ||
    { echo "the plain build traced differently" >&2; exit 1; }
  if (($(wc -l <"$work/rss") < 8)); then
    echo "plain: too quick to sample resident memory; run more hours"
  else
    python3 - "$work/rss" <<'PY'
import sys
samples = [int(x) for x in open(sys.argv[1]).read().split()]
quarter = len(samples) // 4
early, late = max(samples[1:quarter + 1]), max(samples[-quarter:])
print(f"plain: resident {early} KiB early, {late} KiB late ({len(samples)} samples)")
if late > early + 1024:
    sys.exit("resident memory grew by more than 1 MiB during the session")
PY
  fi
fi

if ((valgrind)); then
  began=$(now)
  (cd "$work/tunes" && valgrind -q --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --error-exitcode=1 "$plain" "$work/session.txt" \
    >"$work/valgrind.trace" 2>"$work/valgrind.log") ||
    { cat "$work/valgrind.log" >&2; echo "valgrind found errors" >&2; exit 1; }
  real_s=$(seconds_since "$began")
  python3 tools/soak/check_trace.py "$work/valgrind.trace"
  cmp -s "$work/session.trace" "$work/valgrind.trace" ||
    { echo "the valgrind run traced differently" >&2; exit 1; }
  echo "valgrind: no error, no leak, $real_s s"
fi
