#!/usr/bin/env bash
# Progress bars on a terminal: the viewer subdivides the bunny (280k faces)
# and smooths it at start-up (-VSq), once with standard error on a
# terminal (script's pseudo-terminal) and once into a file. The file holds
# the library's messages and no bar; the terminal shows the same text once
# every bar has been erased, and a smoothing that took longer than about
# half a second showed a bar (percentage, rate, time left) meanwhile.
# Usage: progress_test.sh path/to/orvex path/to/x11_snapshot
source "$(dirname "$0")/viewer_lib.sh" "$@"

bunny=/usr/share/glmark2/models/bunny.obj
if [ ! -f "$bunny" ]; then
  echo "SKIP: $bunny is absent (Debian package glmark2-data)"
  exit 0
fi
if ! command -v script >/dev/null; then
  echo "SKIP: script is absent (Debian package util-linux)"
  exit 0
fi
cp "$bunny" bunny.obj

# screen FILE: what a terminal shows after FILE's bytes (a carriage return
# goes back to the line's start, ESC [ K erases to its end), with the
# smoothing times, which differ from run to run, left out.
screen() {
  python3 - "$1" <<'PY'
import re, sys
out = open(sys.argv[1], 'rb').read().decode('utf-8', 'replace')
lines, col = [''], 0
i = 0
while i < len(out):
    if out.startswith('\033[K', i):
        lines[-1] = lines[-1][:col]
        i += 3
        continue
    c = out[i]
    if c == '\r':
        col = 0
    elif c == '\n':
        lines.append('')
        col = 0
    else:
        line = lines[-1]
        lines[-1] = line[:col] + c + line[col + 1:]
        col += 1
    i += 1
print(re.sub(r'took [0-9.]+ sec', 'took T sec', '\n'.join(lines)))
PY
}

timeout 120 "$orvex" -VSq bunny.obj >plain.txt 2>&1
check "without a terminal: runs and exits 0" test $? -eq 0
check "without a terminal: no escape sequence" test "$(grep -c $'\033' plain.txt)" -eq 0
check "without a terminal: no bar" test "$(grep -c ' s left' plain.txt)" -eq 0
check "the smoothing ran" grep -qE 'Smoothing\.\.\. Done\.  Filtering took [0-9.]+ sec\.' plain.txt

# script copies the terminal's output, CR LF for each newline, between a
# line of its own at each end.
timeout 120 script -qfec "stty cols 100 2>/dev/null; exec '$orvex' -VSq bunny.obj" typescript \
  >/dev/null 2>&1
check "on a terminal: runs and exits 0" test $? -eq 0
sed '1d;$d' typescript | sed 's/\r$//' >terminal.txt
check "on a terminal: the text without the bars is that of the file" \
  test "$(screen terminal.txt)" = "$(screen plain.txt)"

took=$(grep -oE 'Smoothing\.\.\. Done\.  Filtering took [0-9.]+' plain.txt | grep -oE '[0-9.]+$')
if python3 -c "import sys; sys.exit(0 if ${took:-0} >= 0.8 else 1)"; then
  check "the smoothing (${took} s) showed a bar" \
    grep -qE 'Smoothing\.\.\. \[#*-*\]  [0-9]+%  [0-9.]+k? vertices/s  [0-9.]+ s left' terminal.txt
else
  echo "NOTE: the smoothing took ${took:-?} s here, too short to be sure of a bar"
fi

finish
