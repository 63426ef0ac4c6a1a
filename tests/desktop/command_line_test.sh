#!/usr/bin/env bash
# The desktop program's command line and its messages, from outside, with no display: --help and
# --version on standard output (status 0, 1 when it cannot be written), a wrong command line or a
# name that cannot be opened as one line and status 2, and without a display only the piano's
# adapter message (status 0; 1 when standard output is /dev/full), no library's noise.
#
#     command_line_test.sh CGAPIANO VERSION
set -uo pipefail

program=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tunes"
printf '\x06\x01\x04' >"$work/tunes/ODE.SND"

failed=0
# check NAME STATUS STDOUT STDERR -- ARGS...: one run with no display; each output must be the
# text given ("" for nothing), or, for "HELP", the help text.
check() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 5
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    timeout 20 "$program" "$@" >"$work/out" 2>"$work/err"
  report "$name" $? "$want_status" "$want_out" "$want_err"
}
report() {
  local name=$1 status=$2 want_status=$3 want_out=$4 want_err=$5 out err
  out=$(cat "$work/out" 2>/dev/null) err=$(cat "$work/err")
  local ok=1
  [[ $status == "$want_status" ]] || { echo "FAIL $name: status $status, not $want_status"; ok=0; }
  if [[ $want_out == HELP ]]; then
    [[ $out == "Usage: cgapiano [OPTION]... [FILE.SND | FOLDER]"$'\n'*"man 6 cgapiano" ]] ||
      { echo "FAIL $name: standard output [$out] is not the help"; ok=0; }
  else
    [[ $out == "$want_out" ]] || { echo "FAIL $name: standard output [$out]"; ok=0; }
  fi
  [[ $err == "$want_err" ]] || { echo "FAIL $name: standard error [$err]"; ok=0; }
  (($(wc -l <"$work/err") <= 1)) || { echo "FAIL $name: more than one line on standard error"; ok=0; }
  ((ok)) && echo "ok $name" || failed=1
}
# The same with standard output on /dev/full.
check_full() {
  local name=$1 want_status=$2 want_err=$3
  shift 4
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    timeout 20 "$program" "$@" >/dev/full 2>"$work/err"
  local status=$?
  rm -f "$work/out"
  report "$name" $status "$want_status" "" "$want_err"
}

adapter="Sorry... CGA or Compatible Video Adapter Required."
see="(see 'cgapiano --help')"
check help 0 HELP "" -- --help
check version 0 "cgapiano $version" "" -- --version
check help_wins 0 HELP "" -- --help --bogus
check unknown_option 2 "" "cgapiano: unknown option '--bogus' $see" -- --bogus
check short_option 2 "" "cgapiano: unknown option '-x' $see" -- -x
check value_not_taken 2 "" "cgapiano: option '--help' takes no value $see" -- --help=yes
check two_names 2 "" "cgapiano: one tune file or folder only; 'b' is one more $see" -- a b
check missing_file 2 "" "cgapiano: cannot open 'missing.SND': No such file or directory" \
  -- missing.SND
check escaped_name 2 "" "cgapiano: cannot open 'a\\x1B[31m\\x0A': No such file or directory" \
  -- $'a\e[31m\n'
check device 2 "" "cgapiano: '/dev/null' is neither a tune file nor a folder" -- /dev/null
check no_display 0 "$adapter" "" --
check no_display_folder 0 "$adapter" "" -- "$work/tunes"
check no_display_file 0 "$adapter" "" -- "$work/tunes/ODE.SND"
full="cgapiano: standard output cannot be written (No space left on device)"
check_full help_full 1 "$full" -- --help
check_full version_full 1 "$full" -- --version
check_full adapter_full 1 "$full" --
exit $failed
