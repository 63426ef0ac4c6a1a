#!/usr/bin/env bash
# The desktop program on a real sound server, started here in a private runtime directory with a
# null sink whose monitor is recorded with every chunk's arrival time: the start-up tune
# equals the offline render note for note until a press cuts it, ten clicks on A4 each sound at
# its pitch with no gap, the delay from a click to its sound is set beside `pacat`'s on the same
# server, and when the server is killed the piano goes on silently and sounds again once the
# server is back.
#
#     pulse_test.sh [--pipewire DRIVER | --alsa | --jack] CGAPIANO SNDTOOL CAPTURE_CHECK STAMP PRESS TONE_FEED
#
# The server is PulseAudio, or with --pipewire PipeWire with its PulseAudio server, the program
# on DRIVER: "pulseaudio" (our PulseAudio client), "sdl-pipewire" (SDL's PipeWire driver) or
# "native" (nothing set: the program chooses, and must choose our PipeWire output), which is also
# set beside `pw-cat` at the quantum it asks for. With --alsa the program is on SDL's ALSA
# driver, whose default device is ALSA's PulseAudio plug-in pointed at the server here. With
# --jack the server is JACK on its dummy driver at 128 frames a period and the program chooses
# (our JACK output); a JACK client of the test's own records the program's port with the
# server's frame times, and each click must start within two periods of the period that follows
# it. Exit status 77 (skipped) when Xvfb, the server or the plug-in is not installed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/window.sh"
. "$(dirname "$0")/pulse_server.sh"

TICK=0.0549254

record() {  # STEM: records what the server plays until stop_recording (parec then follows)
  if [[ $server == jack ]]; then
    "$jack_python" "$here/jack_record.py" cgapiano-speaker:out "$1" >>recorder.txt 2>&1 &
  else
    parec -d rec.monitor --raw --format=s16le --rate=48000 --channels=1 --latency-msec=2 |
      "$stamp" "$1.raw" "$1.idx" &
  fi
  recorder=$!
}

stop_recording() {  # the JACK recorder writes what it recorded as it ends
  kill "$recorder" 2>/dev/null
  wait "$recorder" 2>/dev/null
}

# The program's environment for DRIVER: nothing set where it chooses its output itself.
program_env() {
  case $driver in
    native) ;;
    sdl-pipewire) echo CGAPIANO_AUDIO=sdl SDL_AUDIODRIVER=pipewire ;;
    *) echo SDL_AUDIODRIVER="$driver" ;;
  esac
}

# Which output the program chose, as the server shows its client: "native" for our PipeWire or
# JACK output, else "other".
output_seen() {
  if [[ $server == jack ]]; then
    jack_lsp -c cgapiano-speaker:out 2>/dev/null | grep -q "^ *system:playback_1" && echo native ||
      echo other
  else
    pw-dump 2>/dev/null | "$jack_python" -c '
import json, sys
for o in json.load(sys.stdin):
    p = o.get("info", {}).get("props", {})
    if p.get("node.name") == "cgapiano" and p.get("media.class") == "Stream/Output/Audio":
        print("other" if p.get("client.api") else "native")
        break
else:
    print("none")'
  fi
}

# A WAV header for a stream of 16-bit mono samples at 48 kHz of no known end, so that `pw-cat`
# takes raw samples from a pipe.
wav_header() {
  printf 'RIFF\xff\xff\xff\x7fWAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\xbb\x00\x00'
  printf '\x00\x77\x01\x00\x02\x00\x10\x00data\xdb\xff\xff\x7f'
}

# Runs inside the virtual display.
session() {
  cd "$work" || return 1
  if ! start_server; then
    echo "PulseAudio did not start"
    [[ -f $XDG_RUNTIME_DIR/pw.log ]] && tail -5 "$XDG_RUNTIME_DIR/pw.log"
    stop_server
    touch "$work/no_server"
    return 1
  fi
  record "$work/main"
  # A null sink renders in blocks of up to two seconds until a client asks for less; the
  # recorder's request takes hold at the end of the block under way, as a desktop's sink runs.
  sleep 2.2
  # On ALSA the program reads this test's own ALSA configuration, not the user's.
  local alsa_home=()
  [[ $driver == alsa ]] && alsa_home=(HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config")
  env -u SDL_AUDIODRIVER -u CGAPIANO_AUDIO "${alsa_home[@]}" $(program_env) \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" CGAPIANO_PROBES=1 \
    "$program" >stdout.txt 2>stderr.txt &
  local pid=$! wid=""
  wid=$(find_window)
  [[ -n $wid ]] || { echo "no window appeared"; kill "$pid"; return 1; }
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  at() {
    local p
    p=($(screen_at "$WIDTH" "$HEIGHT" "$1" "$2"))
    echo $((X + p[0])) $((Y + p[1]))
  }
  # A few notes of the start-up tune, then a press held until it has stopped.
  sleep 1
  "$press" $(at 160 180) 1000 1500 1 cut.times
  # White key 12, A4, clicked ten times; then pacat's own path on the same server.
  "$press" $(at 190 100) 50 600 10 clicks.times &
  local clicks=$!
  sleep 1
  [[ $driver == native ]] && output_seen >output.txt
  wait "$clicks"
  # Three more, each after long enough a silence for the stream to have paused.
  sleep 2.5
  "$press" $(at 190 100) 50 3000 3 paused.times
  sleep 0.3
  if [[ $server != jack ]]; then
    "$feed" 300 600 50 10 pacat.times |
      pacat -d rec --raw --format=s16le --rate=48000 --channels=1 --latency-msec=5
    sleep 0.3
  fi
  if [[ $driver == native && $server == pipewire ]]; then
    # pw-cat at the quantum the program asks for; it waits at the end of its pipe, so it is ended.
    { wav_header; "$feed" 300 600 50 10 pwcat.times; } |
      pw-cat -p --latency=128 --channels=1 --rate=48000 --format=s16 - 2>/dev/null &
    local pwcat=$!
    sleep 7
    kill "$pwcat" 2>/dev/null
    sleep 0.3
  fi
  stop_recording

  # The server goes away: the program plays on silently, then sounds again once it is back.
  stop_server
  sleep 1
  "$press" $(at 190 100) 50 600 2 gone.times
  start_server || { echo "PulseAudio did not start again"; kill "$pid"; return 1; }
  record "$work/back"
  sleep 2.5
  "$press" $(at 190 100) 50 600 4 back.times
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || echo "the program ended while the server was away"
  kill -TERM "$pid"
  wait "$pid"
  echo "status $?" >status.txt
  stop_recording
  stop_server
}

if [[ ${1:-} == --session ]]; then
  server=$2 driver=$3 program=$4 stamp=$5 press=$6 feed=$7 work=$8 jack_python=$9
  session
  exit
fi

server=pulseaudio driver=pulseaudio
if [[ ${1:-} == --pipewire ]]; then
  server=pipewire driver=$2
  shift 2
elif [[ ${1:-} == --alsa ]]; then
  driver=alsa
  shift
elif [[ ${1:-} == --jack ]]; then
  server=jack driver=native
  shift
fi
program=$1 sndtool=$2 checker=$3 stamp=$4 press=$5 feed=$6
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: skipped"; exit 77; }
session_bus=()
jack_python=$(jack_python) || jack_python=python3
if [[ $server == jack ]]; then
  for c in jackd jack_lsp; do
    command -v $c >/dev/null || { echo "$c is missing: skipped"; exit 77; }
  done
  "$jack_python" -c "import jack, numpy" 2>/dev/null ||
    { echo "Python's JACK client is missing: skipped"; exit 77; }
  export JACK_DEFAULT_SERVER="cgapiano-sound-$$-$RANDOM"
else
  command -v parec >/dev/null || { echo "PulseAudio's tools are missing: skipped"; exit 77; }
fi
if [[ $server == pipewire ]]; then
  for c in pipewire wireplumber pipewire-pulse dbus-run-session pw-dump pw-cat; do
    command -v $c >/dev/null || { echo "$c is missing: skipped"; exit 77; }
  done
  # PipeWire's session manager wants a session bus of its own.
  session_bus=(dbus-run-session --)
elif [[ $server == pulseaudio ]]; then
  command -v pulseaudio >/dev/null || { echo "PulseAudio is missing: skipped"; exit 77; }
fi
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
trap 'stop_server; rm -rf "$work"' EXIT
# On ALSA the program reads this test's own ALSA configuration, its default device the private
# server's null sink.
if [[ $driver == alsa ]]; then
  alsa_home "$work/home" || { echo "ALSA's PulseAudio plug-in is missing: skipped"; exit 77; }
fi

# One run and its checks; status 2 when pacat's (or pw-cat's) own stream ran dry too, so the
# server itself was starved (a busy machine) and the run shows nothing of the program.
attempt() {
  rm -rf "$work"/*.times "$work"/*.raw "$work"/*.idx "$work"/*.txt
  "${session_bus[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --session "$server" \
    "$driver" "$program" "$stamp" "$press" "$feed" "$work" "$jack_python"
  cat "$work/stderr.txt" 2>/dev/null
  # PipeWire's three processes now and then fail to come up together here: that says nothing of
  # the program, so the run is made again.
  if [[ -f $work/no_server ]]; then
    rm -f "$work/no_server"
    return 2
  fi
  failed=0
  [[ -f $work/status.txt ]] || { echo "the session did not finish"; return 1; }
  status=$(cat "$work/status.txt")
  [[ $status == "status 0" ]] || fail "cgapiano ended with $status on SIGTERM"
  "$sndtool" render --builtin STARTUP -o "$work/startup.wav" >/dev/null || fail "no render"

  echo "== what the server played"
  "$checker" list "$work/main"
  echo "== the start-up tune against the render (cut at $(head -1 "$work/cut.times"))"
  "$checker" tune "$work/main" "$work/startup.wav" "$(head -1 "$work/cut.times")" || failed=1
  # A note of two ticks counts the clock's hundredths, so it lasts one to two ticks; a press
  # still down when it ends starts the next at once: a click sounds one to four ticks, no gap.
  echo "== ten clicks on A4: 394.44 Hz, each whole"
  local tones worst reference="" gone back heard
  tones=$("$checker" tones "$work/main" "$work/clicks.times" 394.44 $TICK \
    "$(awk "BEGIN { print 4 * $TICK }")")
  [[ $? == 0 ]] || failed=1
  echo "$tones"
  echo "== three clicks, each after the stream paused in the silence"
  local after_pause
  after_pause=$("$checker" tones "$work/main" "$work/paused.times" 394.44 $TICK \
    "$(awk "BEGIN { print 4 * $TICK }")")
  [[ $? == 0 ]] || failed=1
  echo "$after_pause"
  if [[ $driver == native ]]; then
    echo "== the output the program chose: $(cat "$work/output.txt")"
    [[ $(cat "$work/output.txt") == native ]] || fail "the program did not choose our $server output"
  fi
  if [[ $server == jack ]]; then
    # The server runs the program a period ahead of what it plays; a click waits for the period
    # after it, and at most part of one more for where its change falls.
    echo "== where each click starts, from the period that follows it"
    "$checker" periods "$work/main" "$work/clicks.times" 2 || failed=1
    "$checker" periods "$work/main" "$work/paused.times" 2 || failed=1
  fi
  # Playing again costs a round trip to the server, no more: the same delay as a click while
  # the stream runs, give or take what no one hears.
  awk -v p="$(echo "$after_pause" | awk '/^delay:/ { print $3 }')" \
    -v c="$(echo "$tones" | awk '/^delay:/ { print $3 }')" 'BEGIN { exit !(p != "" && p < c + 10) }' ||
    fail "a click after a pause sounded later than one while playing"
  if [[ $server != jack ]]; then
    echo "== pacat's path on the same server"
    reference=$("$checker" tones "$work/main" "$work/pacat.times" 1000 0.049 0.051)
    echo "$reference" | tail -1
  fi
  if [[ -f $work/pwcat.times ]]; then
    echo "== pw-cat's path at 128 frames a cycle"
    reference+=$'\n'$("$checker" tones "$work/main" "$work/pwcat.times" 1000 0.049 0.051)
    echo "$reference" | tail -1
  fi
  # Not a timing test: only what no user could miss, a click heard a tenth of a second late.
  worst=$(echo "$tones" | awk '/^delay:/ { print $6 }')
  awk -v w="${worst:-1e9}" 'BEGIN { exit !(w < 100) }' || fail "a click sounded ${worst:-never} ms late"

  echo "== the server killed and started again"
  gone=$(grep -c "audio device went away" "$work/stderr.txt")
  [[ $gone == 1 ]] || fail "the loss of the server was said $gone times, not once"
  # The program looks for the server again by itself, so it is there by the first click.
  # On PipeWire's graph the recorder's own path is a cycle shorter once the program's stream plays
  # again and the graph's quantum is the program's 128 frames rather than the recorder's 256: a
  # sound placed by when it arrived may seem up to that much earlier than it was, which for our
  # own output, a few milliseconds after the click, is before the click.
  local early=0
  [[ $server == pipewire && $driver == native ]] && early=3000000
  awk -v e=$early '{ printf "%.0f\n", $1 - e }' "$work/back.times" >"$work/back_early.times"
  back=$("$checker" delays "$work/back" "$work/back_early.times")
  echo "$back"
  heard=$(echo "$back" | grep -c "Hz$")
  ((heard == 4)) || fail "only $heard of four clicks sounded after the server came back"
  if ((failed)) && echo "$reference" | grep -q "zero samples"; then
    echo "the server's own tool ran dry in this run: the server was starved"
    return 2
  fi
  return $failed
}

fail() {
  echo "FAIL: $1"
  failed=1
}
for run in 1 2 3; do
  attempt
  result=$?
  ((result == 2)) || exit $result
  echo "== run $run again"
done
exit 1
