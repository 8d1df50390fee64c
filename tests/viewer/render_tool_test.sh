#!/usr/bin/env bash
# orvex-render, the headless frame: its PPM matches the viewer's capture of
# the same mesh, keys and view (up to rounding in a few pixels), its PNG holds
# the same pixels as its PPM, replayed keys take effect (control keys as ^X),
# the mesh's view file or --view sets the view, SVG and PDF are written (with
# texture-mapped lines, the shading under white lines, for a plotter, at a
# size in millimetres), --set sets options by name, and bad arguments exit 2
# leaving no file.
# Usage: render_tool_test.sh path/to/orvex path/to/x11_snapshot
# (orvex-render is looked for beside orvex).
source "$(dirname "$0")/viewer_lib.sh" "$@"
render=$(dirname "$orvex")/orvex-render

# Differing pixels allowed between the viewer's capture and orvex-render;
# measured up to 0.0042 (bunny with E h c l), each differing channel within 4.
tolerance=0.01

check "orvex-render is built" test -x "$render"

# png_matches_ppm PNG PPM: the PNG (8-bit RGB, as cairo writes it) decodes
# to exactly the pixels of the PPM.
png_matches_ppm() {
  python3 - "$1" "$2" "$here" <<'PY'
import struct, sys, zlib
sys.path.insert(0, sys.argv[3])
from ppm_tool import read_ppm
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, w = 8, b'', 0
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR':
        w, h, depth, color = struct.unpack('>IIBB', body[:10])
        assert depth == 8 and color in (2, 6), (depth, color)
        bpp = 3 if color == 2 else 4
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
raw = zlib.decompress(idat)
stride = w * bpp
prev = bytearray(stride)
out = bytearray()
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    for x in range(w):
        out += line[x * bpp:x * bpp + 3]
    prev = line
pw, ph, pixels = read_ppm(sys.argv[2])
sys.exit(0 if (pw, ph) == (w, h) and bytes(out) == pixels else 1)
PY
}
within() { python3 -c "import sys; sys.exit(0 if $1 <= $2 else 1)"; }
ppm_size() { head -c 32 "$1" | sed -n 2p | tr ' ' x; }

python3 "$here/write_sphere.py" sphere.ply 40 80 squash
bunny=/usr/share/glmark2/models/bunny.obj
if [ -r "$bunny" ]; then cp "$bunny" bunny.obj; else echo "no $bunny: the bunny cases are skipped"; fi
# A view turned and moved off centre, for the view-file case.
cat >turned.xf <<'XF'
0.866025 0 0.5 0.3
0 1 0 -0.2
-0.5 0 0.866025 -10
0 0 0 1
XF

# The same frame from the viewer (captured with I) and from orvex-render, for
# a mesh, its option letters and, where given, its own view file.
# mesh keys view-file
cases=(
  "sphere.ply - -"
  "sphere.ply dDhE -"
  "sphere.ply u turned.xf"
  "sphere.ply Vc -"
  "bunny.obj - -"
  "bunny.obj Ehcl -"
  "bunny.obj uAV -"
)
for c in "${cases[@]}"; do
  read -r mesh keys view <<<"$c"
  [ -r "$mesh" ] || continue
  name="$mesh keys=$keys view=$view"
  rm -f "${mesh%.*}.xf"
  [ "$view" != - ] && cp "$view" "${mesh%.*}.xf"
  if [ "$keys" = - ]; then start_viewer "$mesh"; else start_viewer "-$keys" "$mesh"; fi
  check "$name: window opens" test -n "$wid"
  [ -n "$wid" ] || continue
  check "$name: frame drawn" wait_frame
  check "$name: captured" capture viewer.ppm
  press_key q
  wait_viewer 0
  size=$(ppm_size viewer.ppm)
  key_args=()
  [ "$keys" != - ] && key_args=(--keys "$keys")
  "$render" --size "$size" "${key_args[@]}" "$mesh" -o tool.ppm 2>/dev/null
  check "$name: orvex-render exits 0" test $? -eq 0
  "$render" --size "$size" "${key_args[@]}" "$mesh" -o one.ppm 2>/dev/null
  "$render" --size "$size" "${key_args[@]}" "$mesh" -o one.png 2>/dev/null
  fraction=$(ppm_tool diff viewer.ppm tool.ppm)
  echo "$name: $fraction of the pixels differ"
  check "$name: matches the capture ($fraction differ)" within "$fraction" "$tolerance"
  check "$name: the PNG holds the PPM's pixels" png_matches_ppm one.png one.ppm
  read -r _ _ _ dark _ < <(ppm_tool stats tool.ppm)
  check "$name: lines drawn ($dark dark pixels)" test "$dark" -gt 200
done
rm -f sphere.xf

# Keys take effect, in order: u clears grey, dD turns off the default lines
# of an unlit white mesh (nothing is left but white), and dDd brings the
# contours back.
"$render" --keys u sphere.ply -o grey.ppm 2>/dev/null
read -r _ _ corner _ < <(ppm_tool stats grey.ppm)
check "--keys u clears to grey ($corner)" test "$corner" = 204,204,204
"$render" --keys dD sphere.ply -o blank.ppm 2>/dev/null
check "--keys dD draws no line" ppm_tool uniform blank.ppm 255 255 255
"$render" --keys dDd sphere.ply -o contours.ppm 2>/dev/null
check "--keys dDd draws the contours again" bash -c '! python3 "$0" uniform "$1" 255 255 255' \
  "$here/ppm_tool.py" contours.ppm
# --set reaches options that no key has, and comes before the keys: the
# topographic lines change the picture; the contours set off and typed back
# on draw the default picture.
"$render" sphere.ply -o plain.ppm 2>/dev/null
"$render" --set draw_topo_lines=1 --set num_topo_lines=30 sphere.ply -o topo.ppm 2>/dev/null
check "--set draw_topo_lines=1 exits 0" test $? -eq 0
check "--set draw_topo_lines=1 changes the picture" bash -c '! cmp -s plain.ppm topo.ppm'
"$render" --set draw_occluding_contours=0 --set draw_suggestive_contours=0 sphere.ply \
  -o unset.ppm 2>/dev/null
check "--set turns the default lines off" ppm_tool uniform unset.ppm 255 255 255
"$render" --set draw_occluding_contours=0 --keys d sphere.ply -o typed.ppm 2>/dev/null
check "--keys act after --set" cmp -s plain.ppm typed.ppm
"$render" --set "light_direction=0,1,0,0,-1,0,0,0,0,0,1,0,0,0,0,1" --keys l sphere.ply \
  -o turned.ppm 2>/dev/null
check "--set light_direction takes 16 numbers" test $? -eq 0 -a -s turned.ppm
# A bad --set: status 2 and one line naming the option and why.
while IFS='|' read -r arg message; do
  "$render" --set "$arg" sphere.ply -o out.png >out.txt 2>err.txt
  status=$?
  check "--set $arg exits 2 ($status)" test "$status" -eq 2
  check "--set $arg says: $message" test "$(cat err.txt)" = "$render: --set $arg: $message"
  check "--set $arg leaves no file" test ! -e out.png
done <<'CASES'
num_isophotes=1000000|num_isophotes: 1000000 is outside 1..100
mesh_style=99|mesh_style: 99 is outside 0..4
nosuch=1|DrawOptions has no option nosuch
sc_thresh=0.5|sc_thresh: 0.5 is outside 0..0.1
draw_ridges=x|draw_ridges: x is not an integer
light_direction=1,0,0|light_direction: expected 16 numbers (a 4 x 4 matrix, column-major)
draw_ridges|expected NAME=VALUE
CASES

# Keys that need the window are skipped with a note, and the image is written.
"$render" --keys qIx sphere.ply -o skipped.ppm 2>err.txt
check "--keys qIx still writes the image" test $? -eq 0 -a -s skipped.ppm
check "--keys qIx notes the skipped keys" test "$(grep -c "ignored" err.txt)" -eq 3
check "--keys x writes no view file" test ! -e sphere.xf

# The view: --view FILE gives what the mesh's own view file gives, and both
# differ from the default view.
"$render" --size 200x150 --view turned.xf sphere.ply -o given.ppm 2>/dev/null
cp turned.xf sphere.xf
"$render" --size 200x150 sphere.ply -o own.ppm 2>/dev/null
rm sphere.xf
"$render" --size 200x150 sphere.ply -o default.ppm 2>/dev/null
check "--view sets the view of the mesh's view file" test "$(ppm_tool diff given.ppm own.ppm)" = 0.000000
check "a view file changes the view" test "$(ppm_tool diff given.ppm default.ppm)" != 0.000000
read -r w h _ < <(ppm_tool stats given.ppm)
check "--size 200x150 gives a 200 x 150 image" test "$w x $h" = "200 x 150"
# A side beyond what the OpenGL can hold is clamped to it, with a note.
"$render" --size 100000x20 sphere.ply -o wide.ppm 2>err.txt
check "--size 100000x20 is drawn" test $? -eq 0
check "--size 100000x20 notes the clamp" grep -q "a drawing of 100000x20 is beyond" err.txt
read -r w h _ < <(ppm_tool stats wide.ppm)
check "--size 100000x20 gives the widest image the OpenGL holds ($w x $h)" \
  test "$h" -eq 20 -a "$w" -lt 100000 -a "$w" -ge 4096
rm -f wide.ppm

# A view file that cannot be drawn (all zeros, huge, singular) gives the
# default view, as in the viewer, with a note naming the file.
printf '0 0 0 0\n0 0 0 0\n0 0 0 0\n0 0 0 0\n' >zeros.xf
printf '1e300 0 0 0\n0 1e300 0 0\n0 0 1e300 -1e300\n0 0 0 1\n' >huge.xf
printf '1 0 0 0\n0 1 0 0\n0 0 0 -5\n0 0 0 1\n' >singular.xf
"$render" --size 200x150 sphere.ply -o default1.ppm 2>/dev/null
for v in zeros huge singular; do
  "$render" --size 200x150 --view $v.xf sphere.ply -o $v.ppm 2>err.txt
  check "--view $v.xf exits 0" test $? -eq 0
  check "--view $v.xf says so, naming the file" grep -q "the view in $v.xf cannot be drawn" err.txt
  check "--view $v.xf draws the default view" test "$(ppm_tool diff $v.ppm default1.ppm)" = 0.000000
done
# A FIFO in the place of a view file is never waited on (the timeout only
# keeps a hang from stalling the suite): --view refuses it, and as the
# mesh's own view file it gives the default view.
mkfifo pipe.xf sphere.xf
timeout 60 "$render" --view pipe.xf sphere.ply -o fifo.png >/dev/null 2>err.txt
status=$?
check "--view FIFO exits 2 at once ($status)" test "$status" -eq 2
timeout 60 "$render" --size 200x150 sphere.ply -o fifo.ppm 2>/dev/null
check "a FIFO as the mesh's view file gives the default view" \
  test "$(ppm_tool diff fifo.ppm default1.ppm)" = 0.000000
rm -f pipe.xf sphere.xf fifo.ppm fifo.png zeros.xf huge.xf singular.xf zeros.ppm huge.ppm \
  singular.ppm default1.ppm

# The vector formats go through the same frame.
for ext in svg pdf; do
  "$render" sphere.ply -o drawing.$ext 2>/dev/null
  check "a .$ext is written" test $? -eq 0 -a -s drawing.$ext
done
check "the .svg is SVG" grep -q "<svg" drawing.svg
check "the .pdf is PDF" test "$(head -c 5 drawing.pdf)" = "%PDF-"

# Control keys as ^X: Ctrl-R draws the ridges, which nothing else here does.
"$render" --keys 'dD^R' --size 200x150 sphere.ply -o ridges.svg 2>/dev/null
check "--keys ^R is accepted" test $? -eq 0
check "--keys ^R draws the ridges" grep -q 'inkscape:label="ridges"' ridges.svg

# Texture-mapped lines are drawn as strokes, never an empty drawing.
"$render" --keys t --size 200x150 sphere.ply -o textured.svg 2>err.txt
check "--keys t writes the drawing" test $? -eq 0
check "--keys t draws strokes" test "$(grep -c '<path ' textured.svg)" -gt 0
check "--keys t: the strokes are the occluding contours' visible part" \
  grep -q 'id="textured_occluding_contours"' textured.svg

# The shading under the lines: by default when it is not plain white; never
# with --no-background, which names the white lines it leaves unseen.
"$render" --size 200x150 sphere.ply -o white.svg 2>/dev/null
check "a white unlit mesh has no raster under its lines" bash -c '! grep -q "<image" white.svg'
"$render" --keys u --size 200x150 sphere.ply -o grey.svg 2>/dev/null
check "a grey mesh has its shading under the lines" grep -q "<image" grey.svg
# A low principal-highlight threshold gives the sphere white highlights.
"$render" --keys urv --thresholds 0.01,0.0001 --no-background --size 200x150 sphere.ply \
  -o bare.svg 2>err.txt
check "--no-background leaves the raster out" bash -c '! grep -q "<image" bare.svg'
check "--no-background names the white lines" grep -q "white lines" err.txt

# For a plotter: no raster, fill or clip; the page size in millimetres.
"$render" --plot --keys uE --size 200x150 sphere.ply -o plot.svg 2>/dev/null
check "--plot writes the drawing" test $? -eq 0 -a -s plot.svg
check "--plot has no raster" bash -c '! grep -q "<image" plot.svg'
check "--plot has no clip" bash -c '! grep -q "clip-path" plot.svg'
check "--plot fills nothing" bash -c '! grep -o "fill=\"[^\"]*\"" plot.svg | grep -vq none'
"$render" --size-mm 120x90 --size 200x150 sphere.ply -o sized.svg 2>/dev/null
check "--size-mm sets the SVG's size in mm" grep -q 'width="120mm" height="90mm" viewBox="0 0 200 150"' sized.svg
"$render" --size-mm 120x90 --size 200x150 sphere.ply -o sized.pdf 2>/dev/null
check "--size-mm sets the PDF's page in points" grep -aq "/MediaBox \[ 0 0 340.15748 255.11811 \]" sized.pdf
for ext in svg pdf; do
  "$render" --keys / --size 200x150 sphere.ply -o dual.$ext 2>/dev/null
  check "the dual viewport in .$ext: written" test $? -eq 0 -a -s dual.$ext
done
check "the dual viewport's SVG: a layer per view" \
  test "$(grep -cE 'inkscape:label="(main|second) view"' dual.svg)" = 2
check "the dual viewport's PDF: an outline entry per view" \
  test "$(grep -acE '/Title \((main|second) view\)' dual.pdf)" = 2

"$render" --help >help.txt
check "--help exits 0" test $? -eq 0
for opt in -o --size --keys --view --thresholds --set --background --no-background --plot \
  --tolerance --size-mm --timing; do
  check "--help lists $opt" grep -qe "^  $opt " help.txt
done
for name in draw_topo_lines num_topo_lines topo_offset light_direction; do
  check "--help lists the draw option $name" grep -qe "^  $name " help.txt
done

# Bad arguments: status 2, a message, and no file left in the directory.
printf '1 0 0 0\n0 1 0 0\n0 0 1 -5\n0 0 0\n' >short.xf
bad=(
  "sphere.ply -o out.gif"
  "sphere.ply -o out"
  "missing.ply -o out.png"
  "--view nothere.xf sphere.ply -o out.png"
  "--view short.xf sphere.ply -o out.png"
  "--size 0x700 sphere.ply -o out.png"
  "--size 820 sphere.ply -o out.png"
  "--size 820x700x3 sphere.ply -o out.png"
  "--size 2000000x10 sphere.ply -o out.png"
  "--thresholds 0.1 sphere.ply -o out.png"
  "--set sphere.ply -o out.png"
  "--set num_topo_lines=0 sphere.ply -o out.png"
  "sphere.ply"
  "sphere.ply -o"
  "-o out.png"
  "--frobnicate sphere.ply -o out.png"
  "--plot --keys / sphere.ply -o out.svg"
  "--keys ^ sphere.ply -o out.svg"
  "--keys d^1 sphere.ply -o out.svg"
  "--plot sphere.ply -o out.png"
  "--plot --background sphere.ply -o out.svg"
  "--tolerance -1 --plot sphere.ply -o out.svg"
  "--size-mm 0x10 sphere.ply -o out.svg"
  "--size-mm 100 sphere.ply -o out.pdf"
  "--size-mm 0.5x10 sphere.ply -o out.pdf"
  "--size-mm 1e-300x1e-300 sphere.ply -o out.pdf"
  "--size-mm 10x10001 sphere.ply -o out.svg"
)
for args in "${bad[@]}"; do
  before=$(ls -A)
  # shellcheck disable=SC2086
  "$render" $args >out.txt 2>err.txt
  status=$?
  check "'$args' exits 2 ($status)" test "$status" -eq 2
  check "'$args' says why" test -s err.txt
  check "'$args' leaves no file" test "$(ls -A)" = "$before"
done

# A blank drawing says why, once, in every format: two triangles with
# vertices of their own (at no common position, so nothing welds them) have
# no line, and the white mesh does not show on white; grey shows, and a mesh
# with lines says nothing.
printf 'OFF\n6 2 0\n0 0 0\n1 0 0\n0 1 0\n2 0 0\n3 1 0.2\n2 1 0\n3 0 1 2\n3 3 4 5\n' >apart.off
unwelded="$render: note: no line found: no two faces share an edge (every face has vertices of \
its own); the drawing is blank, a white mesh on white"
for ext in png svg pdf; do
  "$render" --size 80x60 apart.off -o apart.$ext >out.txt 2>err.txt
  check "unwelded .$ext: written" test $? -eq 0 -a -s apart.$ext
  check "unwelded .$ext: one note on why it is blank" test "$(grep -c "no line found" err.txt)" = 1
  check "unwelded .$ext: the note's words" grep -qxF "$unwelded" err.txt
done
"$render" --size 80x60 --keys u apart.off -o apart.png >out.txt 2>err.txt
check "unwelded in grey: no note" test "$(grep -c "no line found" err.txt)" = 0
# Touching at an edge, they are welded at start-up unless mend_mesh is off.
printf 'OFF\n6 2 0\n0 0 0\n1 0 0\n0 1 0\n1 0 0\n1 1 0.2\n0 1 0\n3 0 1 2\n3 3 4 5\n' >touching.off
"$render" --size 80x60 touching.off -o touching.png >out.txt 2>err.txt
check "touching: welded" grep -qxF "Merged 2 vertices at the positions of others in [touching.off]: \
its faces shared almost no edges" err.txt
check "touching: no longer apart" test "$(grep -c "no two faces share an edge" err.txt)" = 0
"$render" --size 80x60 --set mend_mesh=false touching.off -o touching.png >out.txt 2>err.txt
check "touching, mend_mesh=false: not welded" test "$(grep -c "Merged" err.txt)" = 0
check "touching, mend_mesh=false: the note's words" grep -qxF "$unwelded" err.txt
"$render" --size 80x60 sphere.ply -o sphere.png >out.txt 2>err.txt
check "a mesh with lines: no note" test "$(grep -c "no line found" err.txt)" = 0
"$render" --size 80x60 --keys dD sphere.ply -o sphere.png >out.txt 2>err.txt
check "every line off: the note says so" grep -qxF "$render: note: no line found: none of the \
chosen line kinds has a line in this view; the drawing is blank, a white mesh on white" err.txt

# The smallest and largest pages are drawn.
for page in 1x1 10000x1; do
  "$render" --size-mm $page --size 80x60 sphere.ply -o page.pdf >out.txt 2>err.txt
  check "--size-mm $page writes the PDF" test $? -eq 0 -a -s page.pdf
done

# A FIFO is written as it is read, in every format, and stays a FIFO. The
# test holds a writer of its own (fd 7) until orvex-render ends, so that the
# reader sees the end of the file then, even if the FIFO is never opened.
for ext in svg pdf png; do
  mkfifo stream.$ext
  exec 7<>stream.$ext
  cat stream.$ext >got.$ext 7>&- &
  reader=$!
  "$render" --size 80x60 sphere.ply -o stream.$ext >out.txt 2>err.txt 7>&-
  status=$?
  exec 7>&-
  wait $reader
  check "FIFO .$ext: exits 0 ($status)" test "$status" -eq 0
  check "FIFO .$ext: stays a FIFO" test -p stream.$ext
  "$render" --size 80x60 sphere.ply -o regular.$ext >out.txt 2>err.txt
  case $ext in
    pdf) check "FIFO .pdf: the reader gets a whole PDF" \
      bash -c 'head -c 5 got.pdf | grep -qx %PDF- && tail -c 6 got.pdf | grep -qx %%EOF' ;;
    *) check "FIFO .$ext: the reader gets the whole file" cmp -s got.$ext regular.$ext ;;
  esac
done

# A full device or a pipe with no reader, through a link: status 1, a
# message, and the link left as it was.
for ext in svg pdf png; do
  ln -s /dev/full full.$ext
  "$render" --size 80x60 sphere.ply -o full.$ext >out.txt 2>err.txt
  check "/dev/full .$ext: exits 1" test $? -eq 1
  check "/dev/full .$ext: says why" grep -q "cannot write full.$ext: .*No space left on device" err.txt
  check "/dev/full .$ext: the link stays" test -L full.$ext
  outcome=$(python3 - "$render" $ext <<'PY'
import os, subprocess, sys
read_end, write_end = os.pipe()
os.close(read_end)
name = "closed." + sys.argv[2]
os.symlink("/dev/fd/%d" % write_end, name)
run = subprocess.run([sys.argv[1], "--size", "80x60", "sphere.ply", "-o", name],
                     pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
print(run.returncode, b"Broken pipe" in run.stderr, os.path.islink(name))
PY
)
  check "closed pipe .$ext: exits 1 and says why ($outcome)" test "$outcome" = "1 True True"
done

# A directory that cannot be written: status 1 and nothing left behind.
"$render" sphere.ply -o no/such/dir/out.png >out.txt 2>err.txt
check "unwritable output exits 1" test $? -eq 1
check "unwritable output leaves nothing" test ! -e no

finish
