#!/usr/bin/env bash
# The package as the README tells a user to install it, offline, from a copy
# of the sources without any build tree: `pip install --no-build-isolation .`
# into a fresh virtual environment, and a wheel from
# `python3 -m build --no-isolation --wheel` installed into a second one
# (both made with --system-site-packages, which holds Debian's setuptools,
# wheel, pybind11 and NumPy). In each, the environment's own orvex draws a
# sphere, holds every .py, .pyi and py.typed of python/orvex (files added
# to the copy too, so that a fixed list of files fails), and the
# environment's orvex-batch runs a batch. The wheel reuses the first build's
# CMake tree, so the project compiles once.
# Usage: pip_test.sh SOURCE_DIR PYTHON
set -u
src=$(readlink -f "$1")
python=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
unset PYTHONPATH
# No index: a requirement that is missing fails at once instead of after
# the network's timeouts; no cache of built wheels left behind.
export PIP_NO_INDEX=1 PIP_NO_CACHE_DIR=1 PIP_DISABLE_PIP_VERSION_CHECK=1
export PIP_ROOT_USER_ACTION=ignore
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

mkdir "$tmp/src"
tar -C "$src" --exclude=./.git --exclude='./build*' --exclude=./dist -cf - . |
  tar -C "$tmp/src" -xf - || { echo "FAIL: copying the sources"; exit 1; }
touch "$tmp/src/python/orvex/py.typed"
printf 'def probe() -> int: ...\n' >"$tmp/src/python/orvex/install_probe.pyi"
printf 'def probe():\n    return 1\n' >"$tmp/src/python/orvex/install_probe.py"
want=$(cd "$tmp/src/python/orvex" &&
       find . \( -name '*.py' -o -name '*.pyi' -o -name py.typed \) -not -path '*/__pycache__/*' |
       sort)
"$python" "$src/tests/viewer/write_sphere.py" "$tmp/sphere.ply" 24 48 || exit 1
printf 'mesh,views,size\nsphere.ply,2,64x48\n' >"$tmp/manifest.csv"

# What a user gets in environment ENV (NAME in the messages).
check() {
  local env=$1 name=$2 site out
  site=$("$env/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
  out=$(cd "$tmp" && "$env/bin/python" -c '
import orvex, sys
mesh = orvex.read("sphere.ply")
image = orvex.render(mesh, None, None, (64, 48))
print(orvex.__file__ == sys.argv[1], image.shape, int((image < 128).any(axis=2).sum()))
' "$site/orvex/__init__.py") || fail "$name: drawing: $out"
  [[ "$out" =~ ^True\ \(48,\ 64,\ 3\)\ [1-9] ]] || fail "$name: the module printed: $out"
  out=$(cd "$site/orvex" &&
        find . \( -name '*.py' -o -name '*.pyi' -o -name py.typed \) -not -path '*/__pycache__/*' |
        sort)
  [ "$out" = "$want" ] || fail "$name: the package's files differ from python/orvex's:
$(diff <(echo "$want") <(echo "$out"))"
  [ "$(head -1 "$env/bin/orvex-batch")" = "#!$env/bin/python" ] ||
    [ "$(head -1 "$env/bin/orvex-batch")" = "#!$env/bin/python3" ] ||
    fail "$name: orvex-batch does not run the environment's python: $(head -1 "$env/bin/orvex-batch")"
  "$env/bin/orvex-batch" --help >"$tmp/help.log" 2>&1 || { cat "$tmp/help.log"; fail "$name: orvex-batch --help"; }
  grep -q '^usage: orvex-batch' "$tmp/help.log" || fail "$name: orvex-batch --help printed no usage"
  (cd "$tmp" && "$env/bin/orvex-batch" manifest.csv -o "$tmp/out-$name" --workers 1) \
    >"$tmp/batch.log" 2>&1 || { cat "$tmp/batch.log"; fail "$name: orvex-batch"; }
  [ -s "$tmp/out-$name/sphere/0.png" ] && [ -s "$tmp/out-$name/sphere/1.png" ] ||
    fail "$name: orvex-batch drew no sphere/0.png and 1.png"
}

"$python" -m venv --system-site-packages "$tmp/venv" || { echo "FAIL: python -m venv"; exit 1; }
(cd "$tmp/src" && "$tmp/venv/bin/pip" install --no-build-isolation .) >"$tmp/pip.log" 2>&1 ||
  { cat "$tmp/pip.log"; echo "FAIL: pip install --no-build-isolation ."; exit 1; }
check "$tmp/venv" venv
# Setuptools keeps its files in build-py/, none among the sources.
stray=$(cd "$tmp/src" && find . -path ./build-py -prune -o -name '*.egg-info' -print)
[ -z "$stray" ] || fail "the build left $stray in the sources"

(cd "$tmp/src" && "$python" -m build --no-isolation --wheel) >"$tmp/wheel.log" 2>&1 ||
  { cat "$tmp/wheel.log"; echo "FAIL: python3 -m build --no-isolation --wheel"; exit 1; }
wheels=("$tmp"/src/dist/orvex-*.whl)
[ ${#wheels[@]} -eq 1 ] && [ -f "${wheels[0]}" ] || { echo "FAIL: no wheel in dist/"; exit 1; }
"$python" -m venv --system-site-packages "$tmp/wheel-venv" || { echo "FAIL: python -m venv"; exit 1; }
"$tmp/wheel-venv/bin/pip" install "${wheels[0]}" >"$tmp/pip-wheel.log" 2>&1 ||
  { cat "$tmp/pip-wheel.log"; echo "FAIL: pip install of the wheel"; exit 1; }
check "$tmp/wheel-venv" wheel

[ "$failed" -eq 0 ] && echo "pip install and the wheel give a working orvex"
exit "$failed"
