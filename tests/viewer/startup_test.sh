#!/usr/bin/env bash
# The viewer run for real in an X server: usage errors, the titled window,
# the "+" size argument, a white first frame, and quitting by key and by a
# replayed option letter.
# Usage: startup_test.sh path/to/orvex path/to/x11_snapshot
source "$(dirname "$0")/viewer_lib.sh" "$@"

write_tetrahedron tet.ply

# No argument: usage, status 1.
"$orvex" >out.txt 2>err.txt
check "no argument exits 1" test $? -eq 1
check "no argument prints usage" grep -qxF "Usage: $orvex [-options] infile" err.txt

# A missing file: the reader's messages, then usage, status 1.
"$orvex" missing.ply >out.txt 2>err.txt
check "missing file exits 1" test $? -eq 1
check "missing file names the file" grep -qF "Error reading file [missing.ply]" err.txt
check "missing file prints usage" grep -qxF "Usage: $orvex [-options] infile" err.txt

# A valid mesh opens a titled window of the requested size; q ends it with 0.
start_viewer +640,480 tet.ply
check "window titled after the mesh" test -n "$wid"
if [ -n "$wid" ]; then
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  check "window is 640 x 480" test "$WIDTH" = 640 -a "$HEIGHT" = 480
  check "a frame is drawn" wait_frame
  # A tetrahedron seen with every line off: the drawing area is all white.
  press_key d D
  check "capture of the drawing area" capture shot.ppm
  check "the drawing area is white" ppm_tool uniform shot.ppm 255 255 255
  "$snap" window.ppm "$wid"
  check "the window is larger than the drawing area (the panel)" \
    test "$(head -c 20 window.ppm | sed -n 2p)" != "$(head -c 20 shot.ppm | sed -n 2p)"
  press_key q
fi
check "q exits 0" wait_viewer 0
check "start-up reports the read" grep -qF "Reading tet.ply... " err.txt
# The frames with every line off say why they show nothing, once.
check "a blank drawing is noted once" test "$(grep -cxF "$orvex: no line found: none of the \
chosen line kinds has a line in this view; the drawing is blank, a white mesh on white" err.txt)" = 1

# A size beyond the screen (1280 x 1024 here) is fitted to it, with a
# message before the mesh is read, and the window opens.
start_viewer +100000,100000 tet.ply
check "huge size: window opens" test -n "$wid"
if [ -n "$wid" ]; then
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  check "huge size: the window is the screen's size" test "$WIDTH" = 1280 -a "$HEIGHT" = 1024
  check "huge size: a frame is drawn" wait_frame
  press_key q
fi
check "huge size: q exits 0" wait_viewer 0
check "huge size: the fit is reported first, before the read" \
  grep -qxF "$orvex: a window of 100000 x 100000 does not fit the screen; using 1280 x 1024" \
  <(head -n 1 err.txt)

# Option groups after a size argument do nothing, and start-up says so.
timeout 20 "$orvex" -q +640,480 -e tet.ply >out.txt 2>err.txt
check "option group after a size: -q before it still quits" test $? -eq 0
check "option group after a size is named as ignored" \
  grep -qxF "$orvex: option group -e ignored: option groups must come first" err.txt

# A replayed option letter acts as a key press: -q quits at start-up.
timeout 20 "$orvex" -q tet.ply >out.txt 2>err.txt
check "option group -q exits 0" test $? -eq 0

# A real mesh: the library's start-up messages, in their order.
bunny=/usr/share/glmark2/models/bunny.obj
if [ -f "$bunny" ]; then
  timeout 60 "$orvex" -q "$bunny" >out.txt 2>err.txt
  check "bunny opens and -q exits 0" test $? -eq 0
  grep -oE '(Reading [^ ]+|(Finding|Building|Computing)[^.]*)\.\.\. ' err.txt >phrases.txt
  cat >expected.txt <<TXT
Reading $bunny... 
Finding vertex to triangle maps... 
Finding across-edge maps... 
Building triangle strips... 
Computing bounding sphere... 
Computing normals... 
Computing point areas... 
Computing curvatures... 
Computing dcurv... 
TXT
  check "start-up messages in order" diff expected.txt phrases.txt
  check "strip summary" grep -qE '^  [0-9]+ strips \(Avg\. length [0-9]+\.[0-9]\)$' err.txt
  # --timing breaks every drawn frame down on standard error; it is no
  # option group, so no key is replayed from its letters.
  start_viewer --timing "$bunny"
  check "--timing window opens" test -n "$wid"
  if [ -n "$wid" ]; then
    check "--timing prints a frame's stages" wait_for grep -qE \
      '^timing: camera [0-9.]+, extraction [0-9.]+, mesh [0-9.]+, lines [0-9.]+, panel and swap [0-9.]+, frame [0-9.]+ ms$' err.txt
    press_key q
    check "--timing viewer exits 0" wait_viewer 0
  fi
else
  echo "SKIP: $bunny is absent (Debian package glmark2-data)"
fi

finish
