#!/usr/bin/env bash
# The PipeWire and JACK outputs' own tests on real servers started here: graph_live_tests runs
# with each server up (PipeWire with its session manager and a null sink, under a session bus of
# its own; JACK on its dummy driver at 128 frames), the pulls first, then the server's end, which
# is told how to stop it.
#
#     graph_live_test.sh GRAPH_LIVE_TESTS
#
# Exit status 77 (skipped) when neither server is installed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pulse_server.sh"

if [[ ${1:-} == --pipewire ]]; then
  tests=$2
  start_pipewire "$XDG_RUNTIME_DIR/pw.log" || { echo "PipeWire did not start"; exit 1; }
  CGAPIANO_LIVE_SERVER=pipewire "$tests" --gtest_filter='*Pulls*' &&
    CGAPIANO_LIVE_SERVER=pipewire \
      CGAPIANO_LIVE_STOP="bash -c '. $here/pulse_server.sh && stop_pipewire'" \
      "$tests" --gtest_filter='*Lost*'
  status=$?
  stop_pipewire
  exit $status
fi

tests=$1
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
trap 'stop_pipewire; stop_jack; rm -rf "$work"' EXIT
ran=0 failed=0
if command -v pipewire >/dev/null && command -v wireplumber >/dev/null &&
  command -v pipewire-pulse >/dev/null && command -v dbus-run-session >/dev/null; then
  ran=1
  dbus-run-session -- bash "$0" --pipewire "$tests" || failed=1
fi
if command -v jackd >/dev/null && command -v jack_lsp >/dev/null; then
  ran=1
  export JACK_DEFAULT_SERVER="cgapiano-live-$$-$RANDOM"
  if start_jack "$XDG_RUNTIME_DIR/jack.log"; then
    CGAPIANO_LIVE_SERVER=jack "$tests" --gtest_filter='*Pulls*' &&
      CGAPIANO_LIVE_SERVER=jack CGAPIANO_LIVE_STOP="kill $(cat "$XDG_RUNTIME_DIR/jack.pid")" \
        "$tests" --gtest_filter='*Lost*' || failed=1
    stop_jack
  else
    echo "jackd did not start:"
    cat "$XDG_RUNTIME_DIR/jack.log"
    failed=1
  fi
fi
((ran)) || { echo "neither PipeWire nor JACK is installed: skipped"; exit 77; }
exit $failed
