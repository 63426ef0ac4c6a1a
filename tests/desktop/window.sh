# Sourced by the desktop tests: finding the piano's window and aiming at its picture.

# Prints the id of the cgapiano window once it is there, or nothing after about a minute.
find_window() {
  local wid=""
  for _ in 1 2 3 4 5 6; do
    wid=$(timeout 10 xdotool search --sync --name '^cgapiano$' 2>/dev/null | head -1)
    [[ -n $wid ]] && break
  done
  echo "$wid"
}

# screen_at WIDTH HEIGHT X Y: window coordinates of pixel (X, Y) of the 320 x 200 picture, which
# is the largest 4:3 area of the window, centred.
screen_at() {
  awk -v w="$1" -v h="$2" -v x="$3" -v y="$4" 'BEGIN {
    if (w * 3 >= h * 4) { ph = h; pw = int(h * 4 / 3) } else { pw = w; ph = int(w * 3 / 4) }
    printf "%d %d", int((w - pw) / 2 + (x + 0.5) * pw / 320), int((h - ph) / 2 + (y + 0.5) * ph / 200)
  }'
}
