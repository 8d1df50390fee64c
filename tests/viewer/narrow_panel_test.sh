#!/usr/bin/env bash
# The open panel in windows narrower than its columns: at 640 x 480 the
# capture is the drawing area above the open panel, the last column lies
# past the right edge until a click on the scroll bar brings it into view,
# and its "Exit" ends the viewer with status 0; after a resize to 500 x 400
# the panel scrolls the same way and "Screencap" saves the drawing area.
# Usage: narrow_panel_test.sh path/to/orvex path/to/x11_snapshot
source "$(dirname "$0")/viewer_lib.sh" "$@"

bunny=/usr/share/glmark2/models/bunny.obj
if [ ! -f "$bunny" ]; then
  echo "SKIP: $bunny is absent (Debian package glmark2-data)"
  exit 0
fi
cp "$bunny" bunny.obj

# size FILE: "W H" of a PPM image.
size() { ppm_tool stats "$1" | cut -d' ' -f1,2; }
buttons_shown() { [ -n "$(locate last_button)" ]; }
finished() { grep -o 'Saving image img[0-9]*\.ppm\.\.\. Done\.' out.txt | wc -l; }
finished_at_least() { [ "$(finished)" -ge "$1" ]; }

# open_panel: clicks "Options" in the middle of the closed panel's strip and
# waits for the open panel.
open_panel() {
  local strip
  capture closed.ppm || return 1
  strip=$((HEIGHT - $(size closed.ppm | cut -d' ' -f2)))
  click 60 $((HEIGHT - strip / 2))
  wait_for panel_open
}

# scroll_right: a click on the horizontal scroll bar near its right end
# (ImGui's bars are 14 pixels thick; a vertical one may take the corner)
# moves the panel to its right edge.
scroll_right() {
  click $((WIDTH - 30)) $((HEIGHT - 7))
  wait_for buttons_shown
}

start_viewer +640,480 bunny.obj
check "640 x 480 window opens" test -n "$wid"
if [ -n "$wid" ]; then
  # At the screen's corner the snapshots hold the whole window.
  xdotool windowmove --sync "$wid" 0 0
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  check "frame drawn" wait_frame
  check "the panel opens" open_panel
  check "capture with the panel open" capture open.ppm
  read -r w h < <(size open.ppm)
  check "the capture is the drawing area above the open panel (${w:-} x ${h:-})" \
    test "${w:-0}" -eq 640 -a "${h:-0}" -gt 100 -a "${h:-0}" -lt 280
  check "the drawing area shows lines" test "$(ppm_tool stats open.ppm | cut -d' ' -f4)" -gt 300
  check "the buttons lie past the right edge" test -z "$(locate last_button)"
  check "the scroll bar brings the buttons into view" scroll_right
  read -r ex ey < <(locate last_button)
  click "${ex:-0}" "${ey:-0}"
  check "Exit ends with status 0" wait_viewer 0
fi

start_viewer bunny.obj
check "default window opens" test -n "$wid"
if [ -n "$wid" ]; then
  xdotool windowmove --sync "$wid" 0 0
  check "frame drawn" wait_frame
  xdotool windowsize --sync "$wid" 500 400
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  check "resized to 500 x 400 ($WIDTH x $HEIGHT)" test "$WIDTH" -eq 500 -a "$HEIGHT" -eq 400
  check "the panel opens" open_panel
  check "the scroll bar brings the buttons into view" scroll_right
  before=$(finished)
  # The sixth button: "Screencap".
  read -r sx sy < <(locate button 5)
  click "${sx:-0}" "${sy:-0}"
  check "Screencap saves an image" wait_for finished_at_least $((before + 1))
  name=$(grep -o 'Saving image img[0-9]*\.ppm' out.txt | tail -n 1 | cut -d' ' -f3)
  read -r w h < <(size "${name:-none}")
  check "the image is the drawing area above the open panel (${w:-} x ${h:-})" \
    test "${w:-0}" -eq 500 -a "${h:-0}" -ge 100 -a "${h:-0}" -lt 300
  press_key q
  check "q exits 0" wait_viewer 0
fi

finish
