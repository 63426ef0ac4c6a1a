#!/usr/bin/env bash
# A display on which no window can be made (here: one asked for with a visual the display does
# not have): one line on standard error giving the reason, then the piano's own message that it
# needs a colour adapter, and the program ends.
#
#     no_window_test.sh CGAPIANO
#
# Exit status 77 (skipped) when Xvfb is not installed.
set -uo pipefail

if [[ ${1:-} == --session ]]; then
  cd "$3" || exit 1
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_VIDEO_X11_WINDOW_VISUALID=0x7fff \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null timeout 20 "$2" >stdout.txt 2>stderr.txt
  echo $? >status.txt
  exit
fi

program=$(realpath "$1")
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --session "$program" "$work"

failed=0
status=$(cat "$work/status.txt")
[[ $status == 0 ]] || { echo "FAIL: cgapiano ended with status $status"; failed=1; }
said=$(grep -v "disk i/o audio\|Writing to file" "$work/stderr.txt")
echo "standard error: $said"
[[ $(wc -l <<<"$said") == 1 && $said == "cgapiano: no window could be made ("*")" ]] || {
  echo "FAIL: not one line giving the reason"
  failed=1
}
grep -q "Sorry... CGA or Compatible Video Adapter Required." "$work/stdout.txt" || {
  echo "FAIL: the adapter message is missing; standard output: $(cat "$work/stdout.txt")"
  failed=1
}
exit $failed
