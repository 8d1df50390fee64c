#!/usr/bin/env bash
# The drawn frame for real: a sphere's occluding contour is a dark ring of
# the projected radius centred in a white drawing area; the frame time is
# printed; drags rotate and pan the view and the wheel zooms.
# Usage: frame_test.sh path/to/orvex path/to/x11_snapshot
source "$(dirname "$0")/viewer_lib.sh" "$@"

python3 "$here/write_sphere.py" sphere.ply 60 120
python3 "$here/write_sphere.py" egg.ply 40 80 squash

# stats FILE: sets W H BG DARK CX CY R from the capture.
stats() { read -r W H BG DARK CX CY R < <(ppm_tool stats "$1"); }
near() { python3 -c "import sys; sys.exit(0 if abs($1 - ($2)) <= $3 else 1)"; }

# A window tall enough that the panned ring stays inside the drawing area.
start_viewer +820,800 sphere.ply
check "sphere window opens" test -n "$wid"
if [ -n "$wid" ]; then
  check "frame time printed" wait_frame
  check "capture written" capture ring.ppm
  stats ring.ppm
  check "white background" test "$BG" = 255,255,255
  check "the contour is drawn" test "$DARK" -gt 500
  check "ring centred horizontally" near "$CX" "$W / 2" 3
  check "ring centred vertically" near "$CY" "$H / 2" 3
  # The camera sits 3.5 / field_of_view radii away; the half diagonal of the
  # drawing area spans half the field of view at unit depth.
  expected=$(python3 -c "
import math; fov = 0.7; s = fov / 3.5
print(math.tan(math.asin(s)) * math.hypot($W, $H) / fov)")
  check "ring radius is the projected one ($R vs $expected)" near "$R" "$expected" 4

  # A middle-button drag pans the clicked surface point with the pointer, so
  # the contour, deeper than that point, moves by the ratio of the depths.
  drag 2 300 300 360 340
  capture panned.ppm
  read -r _ _ _ _ PX PY _ < <(ppm_tool stats panned.ppm)
  ratio=$(python3 -c "
import math
fov, d = 0.7, 3.5 / 0.7          # unit sphere, camera d radii from its centre
k = fov / math.hypot($W, $H)      # view-plane units per pixel at depth 1
a, b = (300 - $CX) * k, (300 - $CY) * k
q = 1 + a * a + b * b             # the ray (a, b, -1) meets the sphere at depth t
t = (2 * d - math.sqrt(4 * d * d - 4 * q * (d * d - 1))) / (2 * q)
print(t / (d - 1 / d))            # the circle of tangency lies at depth d - 1/d")
  check "pan moves the ring by the drag times $ratio (x)" near "$PX - $CX" "60 * $ratio" 3
  check "pan moves the ring by the drag times $ratio (y)" near "$PY - $CY" "40 * $ratio" 3

  # The wheel zooms: the ring's radius changes.
  xdotool mousemove --window "$wid" 400 300 click 4
  capture zoomed.ppm
  read -r _ _ _ _ _ _ ZR < <(ppm_tool stats zoomed.ppm)
  check "wheel zooms ($R -> $ZR)" python3 -c "import sys; sys.exit(0 if abs($ZR - $R) > 5 else 1)"
  # Dual viewport: a black-framed square inset at the top right.
  press_key slash
  capture dual.ppm
  read -r DW DH _ < <(ppm_tool stats dual.ppm)
  s=$(( (DW < DH ? DW : DH) / 3 ))
  ix=$(( DW - s * 11 / 10 ))
  iy=$(( s * 11 / 10 - s ))
  check "dual viewport frames its inset ($ix,$iy,$s)" ppm_tool frame dual.ppm "$ix" "$iy" "$s"
  press_key q
  check "sphere viewer exits 0" wait_viewer 0
fi

# A left-button drag rotates an asymmetric mesh: its outline changes.
start_viewer egg.ply
if [ -n "$wid" ]; then
  check "egg frame drawn" wait_frame
  capture before.ppm
  drag 1 400 300 520 300
  capture after.ppm
  changed=$(ppm_tool diff before.ppm after.ppm)
  check "rotation changes the drawing ($changed)" python3 -c "import sys; sys.exit(0 if $changed > 0.005 else 1)"
  press_key q
  check "egg viewer exits 0" wait_viewer 0
else
  check "egg window opens" false
fi

finish
