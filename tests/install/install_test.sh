#!/usr/bin/env bash
# cmake --install of a built tree into a fresh prefix, then programs of an
# outside project built against it: with find_package(Polyx) (the mesh
# library, the lines, the offscreen renderer) and with pkg-config. Each
# program runs on a small sphere and must report what it read and drew.
# With PYTHON (the interpreter the module was built for), the installed
# orvex package draws the sphere, with PYTHONPATH from a plain prefix and
# by itself from a virtual environment installed into, and each installed
# orvex-batch runs without a PYTHONPATH.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR [PYTHON]
set -u
build=$(readlink -f "$1")
src=$(readlink -f "$2")
python=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1; }
for f in include/orvex/mesh/Polyx.h include/orvex/lines/line_pass.h include/orvex/render/frame.h \
         lib/libpolyx.a lib/cmake/Polyx/PolyxConfig.cmake lib/pkgconfig/polyx.pc bin/orvex-render; do
  [ -e "$tmp/prefix/$f" ] || fail "not installed: $f"
done
# Nothing of the window is installed: its headers are not part of the library.
[ ! -e "$tmp/prefix/include/orvex/viewer" ] || fail "viewer headers installed"

python3 "$src/tests/viewer/write_sphere.py" "$tmp/sphere.ply" 24 48 || exit 1

cmake -S "$src/tests/install/consumer" -B "$tmp/consumer" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
  -DCMAKE_BUILD_TYPE=Release >"$tmp/configure.log" 2>&1 ||
  { cat "$tmp/configure.log"; echo "FAIL: find_package(Polyx)"; exit 1; }
cmake --build "$tmp/consumer" -j 4 >"$tmp/build.log" 2>&1 ||
  { cat "$tmp/build.log"; echo "FAIL: building against Polyx::"; exit 1; }

out=$("$tmp/consumer/mesh_info" "$tmp/sphere.ply") || fail "mesh_info exited $?"
# A radius-1 sphere of 24 rings and 48 segments: 1106 vertices, 2208 faces, k1 near 1.
[[ "$out" =~ ^vertices\ 1106\ faces\ 2208\ k1\ [0-9.-]+\ 1\.0 ]] || fail "mesh_info printed: $out"
out=$("$tmp/consumer/contour_count" "$tmp/sphere.ply") || fail "contour_count exited $?: $out"
[[ "$out" =~ ^contour\ points\ [1-9][0-9]* ]] || fail "contour_count printed: $out"
out=$(cd "$tmp" && "$tmp/consumer/render_png" sphere.ply sphere.png) || fail "render_png exited $?"
dark=${out#dark pixels }
{ [ -s "$tmp/sphere.png" ] && [ "${dark:-0}" -gt 100 ] 2>/dev/null; } || fail "render_png: $out"

# The same program through pkg-config, as a Makefile user would build it.
export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
flags=$(pkg-config --cflags --libs orvex-lines) || fail "pkg-config orvex-lines"
c++ -std=c++17 -O1 "$src/tests/install/consumer/contour_count.cc" -o "$tmp/pc_contours" $flags \
  2>"$tmp/pc.log" || { cat "$tmp/pc.log"; fail "building with pkg-config"; }
out=$("$tmp/pc_contours" "$tmp/sphere.ply") || fail "pkg-config build exited $?: $out"
[[ "$out" =~ ^contour\ points\ [1-9] ]] || fail "pkg-config build printed: $out"

if [ -n "$python" ]; then
  # As a user runs them: no PYTHONPATH but the one the README names.
  unset PYTHONPATH
  ver=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  # Draws the sphere with the orvex that PYTHON imports; prints whether it
  # came from under DIR, the image's shape and its count of dark pixels.
  draws() {
    (cd "$tmp" && "$1" -c '
import orvex, sys
mesh = orvex.read("sphere.ply")
image = orvex.render(mesh, None, None, (64, 48))
print(orvex.__file__.startswith(sys.argv[1]), image.shape, int((image < 128).any(axis=2).sum()))
' "$2")
  }
  # A prefix on no path: the README's PYTHONPATH for the module, and the
  # installed orvex-batch finds its own, in its workers too.
  [ -x "$tmp/prefix/bin/orvex-batch" ] || fail "not installed: bin/orvex-batch"
  site="$tmp/prefix/lib/python$ver/dist-packages"
  out=$(PYTHONPATH="$site" draws "$python" "$site/orvex/") || fail "the installed module: $out"
  [[ "$out" =~ ^True\ \(48,\ 64,\ 3\)\ [1-9] ]] || fail "the installed module printed: $out"
  "$tmp/prefix/bin/orvex-batch" --help >/dev/null || fail "orvex-batch --help"
  printf 'mesh,views,size\nsphere.ply,2,64x48\n' >"$tmp/manifest.csv"
  "$tmp/prefix/bin/orvex-batch" "$tmp/manifest.csv" -o "$tmp/batch" --workers 1 \
    >"$tmp/batch.log" 2>&1 || { cat "$tmp/batch.log"; fail "the installed orvex-batch"; }
  [ -s "$tmp/batch/sphere/0.png" ] && [ -s "$tmp/batch/sphere/1.png" ] ||
    fail "the installed orvex-batch drew no sphere/0.png and 1.png"

  # A virtual environment as the prefix: its own interpreter finds the
  # package in its site-packages, and its orvex-batch runs.
  "$python" -m venv --without-pip --system-site-packages "$tmp/venv" ||
    fail "python -m venv"
  cmake --install "$build" --prefix "$tmp/venv" >"$tmp/venv-install.log" 2>&1 ||
    { cat "$tmp/venv-install.log"; fail "cmake --install into a venv"; }
  site="$tmp/venv/lib/python$ver/site-packages"
  out=$(draws "$tmp/venv/bin/python" "$site/orvex/") || fail "the venv's module: $out"
  [[ "$out" =~ ^True\ \(48,\ 64,\ 3\)\ [1-9] ]] || fail "the venv's module printed: $out"
  "$tmp/venv/bin/orvex-batch" --help >/dev/null || fail "the venv's orvex-batch --help"
fi

[ "$failed" -eq 0 ] && echo "installed tree builds its users"
exit "$failed"
