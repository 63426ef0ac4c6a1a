#!/usr/bin/env bash
# The desktop program on SDL's dummy audio driver, which chooses its own buffer size: through the
# start-up tune, clicks and held notes on the piano and a typed key, then SIGTERM. Under the
# sanitizers any write past a buffer the driver handed over ends the run with a report.
#
#     dummy_driver_test.sh CGAPIANO
#
# Exit status 77 (skipped) when Xvfb is not installed.
set -uo pipefail
. "$(dirname "$0")/window.sh"
. "$(dirname "$0")/program.sh"

session() {
  cd "$work" || return 1
  start_program SDL_AUDIODRIVER=dummy || return 1
  sleep 1
  click 160 180 1
  sleep 0.5
  for x in 190 150 230; do click "$x" 100 0.3; done
  xdotool type --window "$wid" qwerty
  sleep 1
  end_program
}

if [[ ${1:-} == --session ]]; then
  program=$2 work=$3
  session
  exit
fi

program=$1
needs xvfb-run
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
private_work
in_display "$program" "$work"
ended_well
((failed == 0)) && echo "ran to the end on the dummy driver"
exit $failed
