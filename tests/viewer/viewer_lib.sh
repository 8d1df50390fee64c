# Shared helpers of the viewer tests, sourced first by each test script with
# the script's arguments (path/to/orvex path/to/x11_snapshot). Without an X
# server the script starts again inside a virtual one. Each test runs in its
# own temporary directory.
set -u
orvex=$(readlink -f "$1")
snap=$(readlink -f "$2")
if [ -z "${ORVEX_IN_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env ORVEX_IN_XVFB=1 bash "$0" "$@"
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
passed=0
failed=0

# check NAME COMMAND...: runs the command and counts its result.
check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name"
  fi
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# A regular tetrahedron as a text PLY file.
write_tetrahedron() {
  cat >"$1" <<'PLY'
ply
format ascii 1.0
element vertex 4
property float x
property float y
property float z
element face 4
property list uchar int vertex_indices
end_header
0.577 0.577 0.577
0.577 -0.577 -0.577
-0.577 0.577 -0.577
-0.577 -0.577 0.577
3 0 1 2
3 0 3 1
3 0 2 3
3 1 3 2
PLY
}

# start_viewer ARGS...: runs the viewer in the background (output in out.txt
# and err.txt) and sets wid to its window once the window is mapped.
start_viewer() {
  "$orvex" "$@" >out.txt 2>err.txt &
  viewer_pid=$!
  local mesh=${*: -1}
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^Orvex - ${mesh//./\\.}\$" 2>/dev/null | head -n 1)
}

# press_key KEY...: types keys into the viewer's window.
press_key() {
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key --delay 50 "$@"
}

# wait_viewer STATUS: waits (at most 20 s) for the viewer to end with STATUS.
wait_viewer() {
  local i
  for i in $(seq 200); do
    kill -0 "$viewer_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$viewer_pid" 2>/dev/null; then
    kill "$viewer_pid"
    wait "$viewer_pid" 2>/dev/null
    return 1
  fi
  wait "$viewer_pid"
  test $? -eq "$1"
}

# wait_for COMMAND...: runs the command every 0.1 s until it succeeds, for
# at most 20 s.
wait_for() {
  local end=$((SECONDS + 20))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# wait_frame: waits (at most 20 s) until the viewer has drawn a frame, which
# it ends by printing the frame time.
wait_frame() { wait_for grep -q 'Elapsed time: [0-9.]* msec\.' out.txt; }

# capture NAME: presses I and waits (at most 20 s) for the image that this
# press saves, then moves it to NAME. The press is told apart from earlier
# ones by the count of finished captures in out.txt, since moved images
# free their numbers again. Keys and pointer events are handled in the order
# sent, each changing the state at once, so the image shows every one sent
# before the I and needs no wait after them (a click on the panel is not so:
# ImGui acts on it in a later frame).
capture() {
  local before i name
  before=$(grep -o 'Saving image img[0-9]*\.ppm\.\.\. Done\.' out.txt 2>/dev/null | wc -l)
  press_key I
  for i in $(seq 200); do
    name=$(grep -o 'Saving image img[0-9]*\.ppm\.\.\. Done\.' out.txt 2>/dev/null |
           sed -n "$((before + 1))p" | sed 's/Saving image \(img[0-9]*\.ppm\).*/\1/')
    if [ -n "$name" ]; then
      mv "$name" "$1"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# drag BUTTON X0 Y0 X1 Y1: a mouse drag inside the viewer's window.
drag() {
  xdotool mousemove --window "$wid" "$2" "$3" mousedown "$1"
  local k
  for k in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$wid" $(($2 + ($4 - $2) * k / 8)) $(($3 + ($5 - $3) * k / 8))
    sleep 0.05
  done
  sleep 0.3
  xdotool mouseup "$1"
}

ppm_tool() { python3 "$here/ppm_tool.py" "$@"; }

# click X Y: a left click at window coordinates, press and release together.
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

# locate WHAT [N]: window coordinates of a panel control (see
# panel_locate.py), found in a snapshot of the whole window.
locate() {
  local geometry
  "$snap" window.ppm "$wid" >/dev/null || return 1
  geometry=$(xdotool getwindowgeometry --shell "$wid") || return 1
  python3 "$here/panel_locate.py" window.ppm "$(sed -n 's/^WIDTH=//p' <<<"$geometry")" \
    "$(sed -n 's/^HEIGHT=//p' <<<"$geometry")" "$@"
}

# frames: how many frames have drawn the scene (each prints its time; a
# frame that only draws the panel over the kept picture prints nothing).
frames() { tr '\r' '\n' <out.txt | grep -c 'Elapsed time: [0-9.]* msec\.'; }

# quiet: no frame drew the scene for a second.
quiet() {
  local n
  n=$(frames)
  sleep 1
  [ "$(frames)" = "$n" ]
}

# panel_open: the snapshot shows the "Options" header well above the bottom
# of the window, HEIGHT pixels tall (xdotool getwindowgeometry --shell).
panel_open() {
  local x y
  read -r x y < <(locate header)
  [ -n "${y:-}" ] && [ $((HEIGHT - y)) -gt 100 ]
}
