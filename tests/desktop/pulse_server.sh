# Sourced by the sound tests and the desktop benchmark: a private PulseAudio server in
# $XDG_RUNTIME_DIR with a null sink "rec" (48 kHz, mono) whose monitor can be recorded.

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
