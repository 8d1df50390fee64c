#!/usr/bin/env bash
# Keyboard commands on the running viewer: smoothing twice prints its
# messages twice, subdivision quadruples the faces and keeps the lines,
# x saves the view that space brings back after a drag, and u's Gray style
# clears to 0.8 grey.
# Usage: keys_test.sh path/to/orvex path/to/x11_snapshot
source "$(dirname "$0")/viewer_lib.sh" "$@"

# wait_count N PATTERN FILE: waits (at most 20 s) until PATTERN (an extended
# regular expression) matches N times in FILE.
wait_count() {
  local i
  for i in $(seq 200); do
    [ "$(grep -oE "$2" "$3" 2>/dev/null | wc -l)" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
# stats FILE: sets W H BG DARK from the capture.
stats() { read -r W H BG DARK _ < <(ppm_tool stats "$1"); }
# four_rows FILE: FILE is four lines of four numbers.
four_rows() {
  local number='-?[0-9][0-9.]*(e[-+]?[0-9]+)?'
  [ -f "$1" ] && test "$(grep -cE "^$number( $number){3}\$" "$1")" -eq 4 -a "$(wc -l <"$1")" -eq 4
}
fraction_above() { python3 -c "import sys; sys.exit(0 if $1 > $2 else 1)"; }

python3 "$here/write_sphere.py" sphere.ply 20 40
faces=$((2 * 40 * (20 - 1)))
python3 "$here/write_sphere.py" egg.ply 40 80 squash

start_viewer sphere.ply
check "sphere window opens" test -n "$wid"
if [ -n "$wid" ]; then
  check "sphere frame drawn" wait_frame
  # Smooth Normals, twice: the library's messages each time.
  smoothed='Smoothing normals\.\.\. Done\.  Filtering took [0-9.]+ sec\.'
  press_key s
  check "first s smooths" wait_count 1 "$smoothed" err.txt
  press_key s
  check "second s smooths again" wait_count 2 "$smoothed" err.txt
  check "no third smoothing" test "$(grep -oE "$smoothed" err.txt | wc -l)" -eq 2
  check "each smoothing recomputes the curvatures" wait_count 3 'Computing curvatures\.\.\. ' err.txt

  # Subdivide Mesh: strips rebuilt over four times the faces.
  summary='[0-9]+ strips \(Avg\. length [0-9.]+\)'
  press_key V
  check "V subdivides" wait_count 1 'Subdividing mesh\.\.\. Done\.' err.txt
  check "V rebuilds the strips" wait_count 2 "$summary" err.txt
  read -r n len < <(grep -oE "$summary" err.txt | tail -n 1 | tr -d '()' | awk '{print $1, $5}')
  # The average is printed to 0.1, so strips x average is within 0.05 per strip.
  check "V quadruples the faces ($n x $len vs 4 x $faces)" \
    python3 -c "import sys; sys.exit(0 if abs($n * $len - 4 * $faces) <= 0.05 * $n + 1 else 1)"
  check "capture after V written" capture subdivided.ppm
  stats subdivided.ppm
  check "lines still drawn after V ($DARK dark pixels)" test "$DARK" -gt 500

  # Gray mesh style: the background clears to 0.8 grey.
  press_key u
  check "capture in Gray style written" capture gray.ppm
  stats gray.ppm
  check "Gray style background is 204 ($BG)" test "$BG" = 204,204,204
  check "lines drawn in Gray style" test "$DARK" -gt 500

  press_key q
  check "sphere viewer exits 0" wait_viewer 0
fi

# x writes the view, a drag moves it, space reads it back.
start_viewer egg.ply
check "egg window opens" test -n "$wid"
if [ -n "$wid" ]; then
  check "egg frame drawn" wait_frame
  capture first.ppm
  press_key x
  # The file is polled until whole, as it may be seen while being written.
  check "x writes the view file" wait_for test -s egg.xf
  check "view file holds four rows of four numbers" wait_for four_rows egg.xf
  # The view as read back from the file, which the later space reads too.
  press_key space
  capture saved.ppm
  same=$(ppm_tool diff first.ppm saved.ppm)
  check "saved view is the one shown ($same)" fraction_above 0.001 "$same"
  drag 1 400 300 520 340
  capture dragged.ppm
  moved=$(ppm_tool diff saved.ppm dragged.ppm)
  check "drag changes the view ($moved)" fraction_above "$moved" 0.005
  press_key space
  capture restored.ppm
  back=$(ppm_tool diff saved.ppm restored.ppm)
  check "space restores the saved view ($back)" test "$back" = 0.000000
  press_key q
  check "egg viewer exits 0" wait_viewer 0
fi

# A capture that cannot be written whole (here a file-size limit stands in
# for a full disk) leaves no image and no temporary behind, and says why; the
# next number stays free. The signal of the limit is ignored, so the write
# fails instead of ending the viewer.
mkdir full && cd full || exit 1
cp ../egg.ply .
(trap '' XFSZ; ulimit -f 256; exec "$orvex" egg.ply >out.txt 2>err.txt) &
viewer_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Orvex - egg\.ply$' 2>/dev/null | head -n 1)
check "limited viewer opens" test -n "$wid"
if [ -n "$wid" ]; then
  check "limited frame drawn" wait_frame
  press_key I
  check "failed capture says why" wait_for grep -q 'img0.ppm: not saved:' err.txt
  check "failed capture leaves nothing" test -z "$(ls -A | grep -v -E '^(egg\.ply|out\.txt|err\.txt)$')"
  press_key q
  check "limited viewer exits 0" wait_viewer 0
fi
cd ..

finish
