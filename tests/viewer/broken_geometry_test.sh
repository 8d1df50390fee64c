#!/usr/bin/env bash
# Broken geometry and broken view files on the running viewer: a lone
# vertex, a point cloud, degenerate and repeated faces, NaN and infinite
# coordinates, an edge of four faces and unused vertices each open, draw,
# answer every line, style and mesh-operation key, capture and quit with 0;
# a view file holding NaN, huge numbers or a singular matrix gives a view
# that shows the mesh.
# Usage: broken_geometry_test.sh path/to/orvex path/to/x11_snapshot
source "$(dirname "$0")/viewer_lib.sh" "$@"

# dark FILE: the number of dark pixels of a capture.
dark() { ppm_tool stats "$1" | awk '{print $4}'; }
# no_sanitizer_report: the viewer's standard error holds no sanitizer report.
no_sanitizer_report() { ! grep -qE 'runtime error|AddressSanitizer|LeakSanitizer' err.txt; }

# Every line kind on (ridges, valleys and perpendicular view lines through
# Ctrl), every colour and lighting style in turn, the vector fields, then
# every mesh operation.
line_keys=(E d D F r v A K H W b i h c t f e g ctrl+r ctrl+v ctrl+w)
style_keys=(u u u u u l l l l l l l)
field_keys=(n 1 2 a w)
op_keys=(s S C X V)

python3 "$here/write_broken.py" .
# name and the least number of dark pixels it must show with every line on
# (the lines of what is drawable).
meshes=(one_vertex:0 cloud:0 degenerate:500 nonfinite:500 nonmanifold:100 isolated:500)
for entry in "${meshes[@]}"; do
  name=${entry%%:*}
  least=${entry##*:}
  start_viewer "$name.ply"
  check "$name: window opens" test -n "$wid"
  if [ -z "$wid" ]; then
    kill "$viewer_pid" 2>/dev/null
    continue
  fi
  check "$name: frame drawn" wait_frame
  check "$name: first capture written" capture "$name-first.ppm"
  press_key "${line_keys[@]}"
  check "$name: capture with every line written" capture "$name-lines.ppm"
  n=$(dark "$name-lines.ppm")
  check "$name: draws at least $least dark pixels ($n)" test "${n:-0}" -ge "$least"
  press_key "${style_keys[@]}" "${field_keys[@]}"
  check "$name: capture in every style written" capture "$name-styles.ppm"
  press_key "${op_keys[@]}"
  check "$name: capture after the mesh operations written" capture "$name-ops.ppm"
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
