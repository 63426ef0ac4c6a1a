# Sourced by the sound tests and the desktop benchmark: private sound servers in $XDG_RUNTIME_DIR,
# PulseAudio and PipeWire with a null sink "rec" (48 kHz, mono) whose monitor can be recorded, and
# JACK on its dummy driver.

# start_pulseaudio LOG [--no-sink] [OPTION...]: starts it, logging to LOG, and waits until it
# answers; status 1 when it does not. With --no-sink it has no sink at all.
start_pulseaudio() {
  local log=$1 sink=(--load="module-null-sink sink_name=rec rate=48000 channels=1")
  shift
  [[ ${1:-} == --no-sink ]] && { sink=(); shift; }
  pulseaudio --daemonize=yes --exit-idle-time=-1 -n --use-pid-file=yes "$@" "${sink[@]}" \
    --load=module-native-protocol-unix --log-target=file:"$log" || return 1
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

# alsa_home DIR: a home in DIR whose ALSA configuration, read after the system's, makes ALSA's
# default device the private server's sink "rec" through ALSA's PulseAudio plug-in, whatever the
# machine's or the user's own configuration says; status 1 when the plug-in is not installed.
# Run a program with HOME=DIR XDG_CONFIG_HOME=DIR/.config.
alsa_home() {
  find /usr/lib /usr/lib64 -name libasound_module_pcm_pulse.so -print -quit 2>/dev/null | grep -q . ||
    return 1
  mkdir -p "$1/.config"
  cat >"$1/.asoundrc" <<EOT
pcm.!default {
  type pulse
  server "unix:$XDG_RUNTIME_DIR/pulse/native"
  device rec
}
ctl.!default {
  type pulse
  server "unix:$XDG_RUNTIME_DIR/pulse/native"
}
EOT
}

# start_pipewire LOG: PipeWire, its session manager and its PulseAudio server, logging to LOG,
# with a null sink "rec" (48 kHz, mono) made the default; waits until it answers, status 1 when
# it does not. Needs a session bus of its own (dbus-run-session). stop_pipewire ends the three.
start_pipewire() {
  local log=$1
  pipewire >>"$log" 2>&1 &
  echo $! >"$XDG_RUNTIME_DIR/pw.pids"
  sleep 0.5
  wireplumber >>"$log" 2>&1 &
  echo $! >>"$XDG_RUNTIME_DIR/pw.pids"
  sleep 0.5
  pipewire-pulse >>"$log" 2>&1 &
  echo $! >>"$XDG_RUNTIME_DIR/pw.pids"
  # Its socket first: a PulseAudio client that finds no server makes the directory the socket
  # goes in, and PipeWire's PulseAudio server then fails to start ("File exists").
  for _ in $(seq 100); do
    if [[ -S $XDG_RUNTIME_DIR/pulse/native ]] && pactl info >/dev/null 2>&1; then
      pactl load-module module-null-sink sink_name=rec rate=48000 channels=1 >/dev/null &&
        pactl set-default-sink rec && return 0
      return 1
    fi
    sleep 0.05
  done
  return 1
}

stop_pipewire() {
  [[ -f $XDG_RUNTIME_DIR/pw.pids ]] && kill $(cat "$XDG_RUNTIME_DIR/pw.pids") 2>/dev/null
  rm -f "$XDG_RUNTIME_DIR/pw.pids"
}

# start_jack LOG [PERIOD]: a JACK server on its dummy driver, 48 kHz and PERIOD frames (128) a
# period, named $JACK_DEFAULT_SERVER, logging to LOG; waits until it answers, status 1 when it
# does not. stop_jack ends it.
start_jack() {
  jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "${2:-128}" >>"$1" 2>&1 &
  echo $! >"$XDG_RUNTIME_DIR/jack.pid"
  for _ in $(seq 100); do
    jack_lsp >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

stop_jack() {
  [[ -f $XDG_RUNTIME_DIR/jack.pid ]] || return 0
  local pid
  pid=$(cat "$XDG_RUNTIME_DIR/jack.pid")
  kill "$pid" 2>/dev/null
  # Its socket goes with it, so that a server started next under the same name can make one.
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$XDG_RUNTIME_DIR/jack.pid"
}

# The Python that has the JACK module (Debian's, not one a user put first on the PATH).
jack_python() {
  local p
  for p in /usr/bin/python3 python3; do
    "$p" -c "import jack, numpy" 2>/dev/null && { echo "$p"; return 0; }
  done
  return 1
}

# start_server, stop_server: the server $server names (pulseaudio, the default; pipewire; jack),
# as the functions above start and end it, logging in $XDG_RUNTIME_DIR.
start_server() {
  case ${server:-pulseaudio} in
    pipewire) start_pipewire "$XDG_RUNTIME_DIR/pw.log" ;;
    jack) start_jack "$XDG_RUNTIME_DIR/jack.log" ;;
    *) start_pulseaudio "$XDG_RUNTIME_DIR/pa.log" ;;
  esac
}

stop_server() {
  case ${server:-pulseaudio} in
    pipewire) stop_pipewire ;;
    jack) stop_jack ;;
    *) pulseaudio --kill 2>/dev/null ;;
  esac
}
