#!/usr/bin/env bash
# The layers hold: polyx (mesh/) <- lines/ <- render/ <- viewer/. An include
# across a forbidden arrow fails here, and also fails to compile, since each
# library's include root exposes only its own folder and those below it;
# this check also covers what include roots cannot: the system headers of
# OpenGL and the windowing toolkits, which lines/ must not use, and which
# render/ may use without a window.
# Usage: layers_test.sh [source-dir]
set -u
cd "${1:-$(dirname "$0")/..}" || exit 2
failed=0

# forbid FILES... -- PATTERN WHY: every include of FILES matching PATTERN fails.
forbid() {
  local files=() pattern why hits
  while [ "$1" != -- ]; do files+=("$1"); shift; done
  pattern=$2 why=$3
  [ ${#files[@]} -eq 0 ] && return
  hits=$(grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "${files[@]}" 2>/dev/null)
  if [ -n "$hits" ]; then
    printf '%s\n' "$hits"
    echo "  ^ $why"
    failed=1
  fi
}

sources() { git ls-files -- "$@" 2>/dev/null | grep -E '\.(h|cc)$' || find "$@" -name '*.h' -o -name '*.cc' 2>/dev/null; }

gl='GL/|EGL/|GLES|KHR/|X11/|backends/|imgui|cairo'
forbid $(sources mesh) -- 'lines/|render/|viewer/|tests/|'"$gl" "the mesh library includes nothing above it"
forbid $(sources lines tests/lines) -- 'render/|viewer/|'"$gl" "lines/ has no GL and nothing of render/ or viewer/"
forbid $(sources render tests/render) -- 'viewer/|GL/freeglut|GL/glut|backends/|imgui' \
  "render/ needs no window: nothing of viewer/, GLUT or the panel"
forbid $(sources tools python bench fuzz tests/mesh tests/support) -- 'viewer/' \
  "only the viewer itself (viewer/main.cc) and its tests use viewer/"

if [ "$failed" -ne 0 ]; then
  echo "FAIL: an include crosses a layer"
  exit 1
fi
echo "layers hold"
