#!/usr/bin/env bash
# The control panel for real: closed at start, opened by a click on
# "Options" (the drawing area, and so the capture, gets smaller), a click on
# the "Suggestive contours" check box takes those lines out of the next
# capture, keys reach the viewer except while a text field is in use, and
# "Exit" ends the program with status 0.
# Usage: panel_test.sh path/to/orvex path/to/x11_snapshot
source "$(dirname "$0")/viewer_lib.sh" "$@"

bunny=/usr/share/glmark2/models/bunny.obj
if [ ! -f "$bunny" ]; then
  echo "SKIP: $bunny is absent (Debian package glmark2-data)"
  exit 0
fi
cp "$bunny" bunny.obj

# height FILE: the height of a PPM image.
height() { ppm_tool stats "$1" | cut -d' ' -f2; }
# dark FILE: its number of dark (line) pixels.
dark() { ppm_tool stats "$1" | cut -d' ' -f4; }

# shot NAME: like capture, but waits for a new "Done." line, as the image
# number repeats once the last image has been moved away.
shot() {
  local n=0 i before
  while [ -e "img$n.ppm" ]; do n=$((n + 1)); done
  before=$(grep -o "Saving image img$n.ppm... Done." out.txt 2>/dev/null | wc -l)
  press_key I
  for i in $(seq 200); do
    if [ "$(grep -o "Saving image img$n.ppm... Done." out.txt | wc -l)" -gt "$before" ]; then
      mv "img$n.ppm" "$1"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# shot_until NAME COMMAND...: shot NAME, again until COMMAND succeeds, for at
# most 20 s. ImGui acts on a click in a frame drawn after the one that sees
# it, and a header fits its window a frame later still, so a capture asked
# for at once may come too early.
shot_until() {
  local name=$1 end=$((SECONDS + 20))
  shift
  until shot "$name" && "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
  done
}
# changed A B: the images differ (in size or in a pixel).
changed() { [ "$(ppm_tool diff "$1" "$2")" != 0.000000 ]; }

# With occluding contours off (-d) the bunny shows only its suggestive contours.
start_viewer -d bunny.obj
check "window opens" test -n "$wid"
if [ -z "$wid" ]; then
  finish
  exit
fi
eval "$(xdotool getwindowgeometry --shell "$wid")"
check "frame drawn" wait_frame

check "capture with the panel closed" shot closed.ppm
closed_strip=$((HEIGHT - $(height closed.ppm)))
check "closed panel is a thin strip" test "$closed_strip" -gt 10 -a "$closed_strip" -lt 60
check "suggestive contours drawn" test "$(dark closed.ppm)" -gt 300

# Opening "Options" takes more of the window from the drawing area.
click 60 $((HEIGHT - closed_strip / 2))
check "capture with the panel open" shot_until open.ppm changed open.ppm closed.ppm
open_strip=$((HEIGHT - $(height open.ppm)))
check "open panel is taller" test "$open_strip" -gt 200 -a "$open_strip" -lt $((HEIGHT / 2))
check "the drawing area still shows lines" test "$(dark open.ppm)" -gt 300

# The third check box of the first column: "Suggestive contours".
read -r bx by < <(locate checkbox 2)
check "check box found on the panel" test -n "${by:-}"
click "${bx:-0}" "${by:-0}"
check "capture after the check box" shot_until nosc.ppm changed nosc.ppm open.ppm
check "no lines without suggestive contours" test "$(dark nosc.ppm)" -eq 0

# While the "# Isophotes " field is in use, keys stay in it: D does not
# switch the lines back on and q does not quit. Return leaves the field. The
# capture asked for next is handled after the q, so a viewer still running
# once it is written did not quit on the q.
read -r fx fy < <(locate checkbox 14)
click $((${fx:-0} + 20)) "${fy:-0}"
press_key D q
press_key Return
check "capture after leaving the field" shot field.ppm
check "q typed into the field does not quit" kill -0 "$viewer_pid"
check "D typed into the field changed nothing" test "$(dark field.ppm)" -eq 0

# Keys outside a text field reach the viewer: D brings the lines back.
press_key D
check "capture after the key D" shot keyd.ppm
check "D switched suggestive contours on" test "$(dark keyd.ppm)" -gt 300

# A look at the whole window for the record, then "Exit".
"$snap" window.ppm "$wid" >/dev/null
read -r ex ey < <(locate last_button)
check "Exit button found" test -n "${ey:-}"
click "${ex:-0}" "${ey:-0}"
check "Exit ends with status 0" wait_viewer 0

finish
