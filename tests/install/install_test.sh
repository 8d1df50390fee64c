#!/usr/bin/env bash
# cmake --install of a built tree into a fresh prefix, then programs of an
# outside project built against it: with find_package(Polyx) (the mesh
# library, the lines, the offscreen renderer) and with pkg-config. Each
# program runs on a small sphere and must report what it read and drew.
# With PYTHON (the interpreter the module was built for), the installed
# orvex package is imported from the prefix and draws the sphere.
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
  [ -x "$tmp/prefix/bin/orvex-batch" ] || fail "not installed: bin/orvex-batch"
  # Where the prefix puts the package: lib/python3.X/dist-packages.
  site=$(ls -d "$tmp"/prefix/lib/python3*/dist-packages 2>/dev/null | head -1)
  out=$(cd "$tmp" && PYTHONPATH="$site" "$python" -c '
import orvex, sys
mesh = orvex.read("sphere.ply")
image = orvex.render(mesh, None, None, (64, 48))
print(orvex.__file__.startswith(sys.argv[1]), image.shape, int((image < 128).any(axis=2).sum()))
' "$tmp/prefix") || fail "the installed module: $out"
  [[ "$out" =~ ^True\ \(48,\ 64,\ 3\)\ [1-9] ]] || fail "the installed module printed: $out"
  PYTHONPATH="$site" "$tmp/prefix/bin/orvex-batch" --help >/dev/null || fail "orvex-batch --help"
fi

[ "$failed" -eq 0 ] && echo "installed tree builds its users"
exit "$failed"
