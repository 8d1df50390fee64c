#!/usr/bin/env bash
# The panel and the captures while the scene draws slowly (the bunny with a
# hundred isophotes and hidden lines, about half a second a frame here):
# a click whose press and release arrive together opens the panel, quick
# drags on a slider and on the "Direction" ball end where slow ones do,
# three presses of I within one frame save three images, each of the scene
# as it was when pressed, and moving the pointer over the panel redraws
# the panel alone: no frame draws the scene again, and the window shows the
# same picture as a capture.
# Usage: slow_frames_test.sh path/to/orvex path/to/x11_snapshot
source "$(dirname "$0")/viewer_lib.sh" "$@"

bunny=/usr/share/glmark2/models/bunny.obj
if [ ! -f "$bunny" ]; then
  echo "SKIP: $bunny is absent (Debian package glmark2-data)"
  exit 0
fi
cp "$bunny" bunny.obj

# finished: the number of captures written so far; finished_at_least N.
finished() { grep -o 'Saving image img[0-9]*\.ppm\.\.\. Done\.' out.txt | wc -l; }
finished_at_least() { [ "$(finished)" -ge "$1" ]; }
changed() { [ "$(ppm_tool diff "$1" "$2")" != 0.000000 ]; }
same() { [ "$(ppm_tool diff "$1" "$2")" = 0.000000 ]; }
# hovered X Y: the snapshot shows the box at (X, Y) in its hover colour.
hovered() {
  "$snap" window.ppm "$wid" >/dev/null &&
    python3 -c "
import sys
d = open('window.ppm', 'rb').read().split(maxsplit=4)
w, px = int(d[1]), d[4]
i = 3 * ($2 * w + $1)
r, g, b = px[i], px[i + 1], px[i + 2]
sys.exit(0 if b > r + 30 and r > 150 else 1)"
}

# Lambertian lighting (l), so that the light direction shows; isophotes (i)
# and hidden lines (h), with 80 isophotes more (+), make the frames slow.
start_viewer "-lih$(printf '+%.0s' $(seq 80))" bunny.obj
check "window opens" test -n "$wid"
if [ -z "$wid" ]; then
  finish
  exit
fi
# At the screen's corner the snapshots hold the whole window.
xdotool windowmove --sync "$wid" 0 0
eval "$(xdotool getwindowgeometry --shell "$wid")"
check "frame drawn" wait_frame

# A key that redraws the scene starts a slow frame; the click on "Options"
# (press and release at once), in the middle of the closed panel's strip,
# arrives while it is drawn.
capture closed.ppm
strip=$((HEIGHT - $(ppm_tool stats closed.ppm | cut -d' ' -f2)))
xdotool windowfocus --sync "$wid" key m mousemove --window "$wid" 60 $((HEIGHT - strip / 2)) click 1
check "a quick click opens the panel" wait_for panel_open
wait_for quiet

# "SC thresh": pressed near its left end, released far right of it. The
# slow drag leaves a frame between its steps; the quick one moves and
# releases while the frame that follows the press is drawn.
read -r x0 x1 sy < <(locate slider 0)
check "SC thresh slider found" test -n "${sy:-}"
capture before.ppm
xdotool mousemove --window "$wid" $((x0 + 2)) "$sy" mousedown 1 sleep 0.2 \
  mousemove --window "$wid" $((x1 + 60)) "$sy" mouseup 1
capture quick.ppm
xdotool mousemove --window "$wid" $((x0 + 2)) "$sy" mousedown 1 sleep 1.5 \
  mousemove --window "$wid" $((x1 + 60)) "$sy" sleep 1.5 mouseup 1
capture slow.ppm
check "the slow slider drag changes the lines" changed before.ppm slow.ppm
check "the quick slider drag ends where the slow one does" same quick.ppm slow.ppm

# The ball: from its centre 25 pixels to the right, quickly, then, after
# space has put the light back, slowly.
read -r bx by < <(locate ball)
check "Direction ball found" test -n "${by:-}"
xdotool mousemove --window "$wid" "$bx" "$by" mousedown 1 sleep 0.2 \
  mousemove --window "$wid" $((bx + 25)) "$by" mouseup 1
capture ball_quick.ppm
press_key space
capture ball_reset.ppm
xdotool mousemove --window "$wid" "$bx" "$by" mousedown 1 sleep 1.5 \
  mousemove --window "$wid" $((bx + 25)) "$by" sleep 1.5 mouseup 1
capture ball_slow.ppm
check "the slow ball drag turns the light" changed ball_reset.ppm ball_slow.ppm
check "the quick ball drag ends where the slow one does" same ball_quick.ppm ball_slow.ppm

# I, d and I again within one frame: two images, the first with the
# occluding contours (the scene as it was), the second without.
wait_for quiet
capture reference.ppm
before=$(finished)
xdotool windowfocus --sync "$wid" key m key --delay 5 I d I
check "each I saves its own image" wait_for finished_at_least $((before + 2))
names=$(grep -o 'Saving image img[0-9]*\.ppm\.\.\. Done\.' out.txt |
  sed -n "$((before + 1)),\$p" | sed 's/Saving image \(img[0-9]*\.ppm\).*/\1/')
read -r first second extra <<<"$(echo $names)"
check "two images, in order ($first $second)" test -n "${second:-}" -a -z "${extra:-}"
check "the first shows the scene before d" same "${first:-none}" reference.ppm
check "the second shows it after d" changed "${first:-none}" "${second:-none}"
# Three I within one frame: three images.
before=$(finished)
xdotool windowfocus --sync "$wid" key m key --delay 5 I I I
check "three I save three images" wait_for finished_at_least $((before + 3))
numbers=$(grep -o 'Saving image img[0-9]*\.ppm\.\.\. Done\.' out.txt |
  sed -n "$((before + 1)),\$p" | sed 's/Saving image img\([0-9]*\)\.ppm.*/\1/' | tr '\n' ' ')
read -r a b c extra <<<"$numbers"
check "three new files, numbered in order ($numbers)" \
  test -n "${c:-}" -a -z "${extra:-}" -a "${a:-0}" -lt "${b:-0}" -a "${b:-0}" -lt "${c:-0}"

# Hover: pointer motion over the panel, ending on the first check box,
# draws no scene, and the window shows what a capture shows.
press_key d
capture hover_reference.ppm
wait_for quiet
n=$(frames)
read -r hx hy < <(locate checkbox 0)
for k in $(seq 20); do xdotool mousemove --window "$wid" $((300 + 7 * k)) $((HEIGHT - 150)); done
xdotool mousemove --window "$wid" "${hx:-0}" "${hy:-0}"
check "hover shows on the check box" wait_for hovered "${hx:-0}" "${hy:-0}"
check "hovering drew no scene ($n frames before, $(frames) after)" test "$(frames)" -eq "$n"
check "the window shows the captured picture" ppm_tool within window.ppm hover_reference.ppm 0 0

press_key q
check "q exits 0" wait_viewer 0

finish
