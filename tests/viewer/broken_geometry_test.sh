#!/usr/bin/env bash
# Broken geometry and broken view files on the running viewer: a lone
# vertex, a point cloud, degenerate and repeated faces, NaN and infinite
# coordinates, an edge of four faces and unused vertices each open, draw,
# answer every line, style and mesh-operation key, capture and quit with 0;
# a view file holding NaN, huge numbers or a singular matrix gives a view
# that shows the mesh. The point cloud shows its points.
# Usage: broken_geometry_test.sh path/to/orvex path/to/x11_snapshot
source "$(dirname "$0")/viewer_lib.sh" "$@"

# dark FILE: the number of dark pixels of a capture.
dark() { ppm_tool stats "$1" | awk '{print $4}'; }
# corner FILE: the colour of its top left pixel, the background.
corner() { ppm_tool stats "$1" | awk '{print $3}'; }
# no_sanitizer_report: the viewer's standard error holds no sanitizer report.
no_sanitizer_report() { ! grep -qE 'runtime error|AddressSanitizer|LeakSanitizer' err.txt; }

# Every line kind on (ridges, valleys and perpendicular view lines through
# Ctrl), every colour and lighting style in turn, the vector fields, then
# every mesh operation. Five u give the Gray style, which clears to 204.
line_keys=(E d D F r v A K H W b i h c t f e g ctrl+r ctrl+v ctrl+w)
style_keys=(u u u u u l l l l l l l)
field_keys=(n 1 2 a w)
op_keys=(s S C X V)

python3 "$here/write_broken.py" .
# name and what it must show with every line on: for a mesh with faces, at
# least this many dark pixels (the lines of what is drawable); for one
# without faces ("r=F"), which has no lines, nothing but background farther
# from the middle than F times the radius of a bounding sphere in the
# default view, and 8 pixels more for the width of a point. That leaves room
# for drawing its points: the lone vertex in the middle, the cloud's on the
# sphere they sample.
meshes=(one_vertex:r=0 cloud:r=1 degenerate:500 nonfinite:500 nonmanifold:100 isolated:500)
for entry in "${meshes[@]}"; do
  name=${entry%%:*}
  least=${entry##*:}
  start_viewer "$name.ply"
  check "$name: window opens" test -n "$wid"
  if [ -z "$wid" ]; then
    kill "$viewer_pid" 2>/dev/null
    continue
  fi
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  check "$name: frame drawn" wait_frame
  check "$name: first capture written" capture "$name-first.ppm"
  if [ "$name" = cloud ]; then
    # The cloud's points are drawn, within its sphere.
    shown=$(ppm_tool count "$name-first.ppm" 255 255 255)
    check "$name: its points show ($shown pixels not background)" test "${shown:-0}" -gt 500
  fi
  press_key "${line_keys[@]}"
  check "$name: capture with every line written" capture "$name-lines.ppm"
  read -r w h bg n _ < <(ppm_tool stats "$name-lines.ppm")
  # The drawing area: the window above the closed panel's strip.
  check "$name: capture is the drawing area (${w:-} x ${h:-} in $WIDTH x $HEIGHT)" \
    test "${w:-0}" -eq "$WIDTH" -a "${h:-0}" -gt $((HEIGHT - 60)) -a "${h:-0}" -lt $((HEIGHT - 10))
  check "$name: white background with every line on (${bg:-})" test "${bg:-}" = 255,255,255
  if [[ $least == r=* ]]; then
    # The camera stands 3.5 / field_of_view (0.7) radii from the centre.
    reach=$(python3 -c "
import math
print('%.0f' % (${least#r=} * math.tan(math.asin(0.2)) * math.hypot(${w:-0}, ${h:-0}) / 0.7 + 8))")
    check "$name: nothing drawn farther than $reach pixels from the middle" \
      ppm_tool beyond "$name-lines.ppm" "$reach" 255 255 255
  else
    check "$name: draws at least $least dark pixels ($n)" test "${n:-0}" -ge "$least"
  fi
  press_key "${style_keys[@]}" "${field_keys[@]}"
  check "$name: capture in every style written" capture "$name-styles.ppm"
  check "$name: Gray style background after the style keys" \
    test "$(corner "$name-styles.ppm")" = 204,204,204
  press_key "${op_keys[@]}"
  check "$name: capture after the mesh operations written" capture "$name-ops.ppm"
  if [[ $least == r=* ]]; then
    check "$name: nothing drawn farther than $reach pixels after the mesh operations" \
      ppm_tool beyond "$name-ops.ppm" "$reach" 204 204 204
  fi
  press_key q
  check "$name: q exits 0" wait_viewer 0
  check "$name: no sanitizer report" no_sanitizer_report
  [ -f err.txt ] && mv err.txt "$name-err.txt"
done

# View files: start-up reads one that holds NaN; space re-reads it after it
# is replaced by huge numbers, then by a singular matrix. Each must give the
# default view, which shows the sphere's lines.
python3 "$here/write_sphere.py" sphere.ply 20 40
printf 'nan 0 0 0\n0 1 0 0\n0 0 1 -5\n0 0 0 1\n' >sphere.xf
start_viewer sphere.ply
check "view file: window opens" test -n "$wid"
if [ -n "$wid" ]; then
  check "view file: frame drawn" wait_frame
  check "NaN view: capture written" capture nan-view.ppm
  n=$(dark nan-view.ppm)
  check "NaN view shows lines ($n dark pixels)" test "${n:-0}" -gt 500
  printf '1e300 0 0 0\n0 1e300 0 0\n0 0 1e300 -1e300\n0 0 0 1\n' >sphere.xf
  press_key space
  check "huge view: capture written" capture huge-view.ppm
  n=$(dark huge-view.ppm)
  check "huge view shows lines ($n dark pixels)" test "${n:-0}" -gt 500
  printf '1 0 0 0\n0 1 0 0\n0 0 0 -5\n0 0 0 1\n' >sphere.xf
  press_key space
  check "singular view: capture written" capture singular-view.ppm
  n=$(dark singular-view.ppm)
  check "singular view shows lines ($n dark pixels)" test "${n:-0}" -gt 500
  check "every broken view is the default one" \
    test "$(ppm_tool diff nan-view.ppm singular-view.ppm)" = 0.000000
  press_key q
  check "view file: q exits 0" wait_viewer 0
  check "view file: no sanitizer report" no_sanitizer_report
fi

finish
