"""Small meshes, files and programs for the tests of the orvex module.

The programs and the module come from the build tree, named by the
environment that ctest sets (ORVEX_RENDER, ORVEX_BATCH, ORVEX_MESH_DUMP,
PYTHONPATH)."""
import os
import struct
import subprocess
import zlib

import sys

import numpy as np

BUNNY = "/usr/share/glmark2/models/bunny.obj"
SOURCE_DIR = os.environ.get("ORVEX_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(__file__))))
# The viewer tests' mesh generators serve these tests too.
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "viewer"))
import meshgen  # noqa: E402


def program(name):
    path = os.environ.get(name)
    if not path:
        raise RuntimeError("%s is not set: run the tests through ctest" % name)
    return path


def sphere(rings=24, segments=48, radius=1.0):
    """A latitude-longitude sphere about the origin, outward faces: the
    viewer tests' sphere as arrays."""
    verts, faces = meshgen.sphere(rings, segments)
    return ((np.array(verts) * radius).astype(np.float32), np.array(faces, dtype=np.int32))


def torus(big=1.0, small=0.4, nu=48, nv=24):
    """A torus about the z axis, 2 nu nv outward faces."""
    u = 2 * np.pi * np.arange(nu) / nu
    v = 2 * np.pi * np.arange(nv) / nv
    uu, vv = np.meshgrid(u, v, indexing="ij")
    r = big + small * np.cos(vv)
    verts = np.stack([r * np.cos(uu), r * np.sin(uu), small * np.sin(vv)], -1).reshape(-1, 3)
    faces = []
    for i in range(nu):
        for j in range(nv):
            a, b = i * nv + j, ((i + 1) % nu) * nv + j
            c, d = ((i + 1) % nu) * nv + (j + 1) % nv, i * nv + (j + 1) % nv
            faces += [(a, b, c), (a, c, d)]
    return verts.astype(np.float32), np.array(faces, dtype=np.int32)


def write_ply(path, verts, faces, colors=None):
    """Binary little-endian PLY, float positions, byte colours."""
    head = "ply\nformat binary_little_endian 1.0\nelement vertex %d\n" % len(verts)
    head += "property float x\nproperty float y\nproperty float z\n"
    if colors is not None:
        head += "property uchar red\nproperty uchar green\nproperty uchar blue\n"
    head += "element face %d\nproperty list uchar int vertex_indices\nend_header\n" % len(faces)
    with open(path, "wb") as f:
        f.write(head.encode())
        v = np.asarray(verts, "<f4")
        if colors is None:
            f.write(v.tobytes())
        else:
            rec = np.zeros(len(v), dtype=[("p", "<f4", 3), ("c", "u1", 3)])
            rec["p"], rec["c"] = v, colors
            f.write(rec.tobytes())
        rec = np.zeros(len(faces), dtype=[("n", "u1"), ("i", "<i4", 3)])
        rec["n"], rec["i"] = 3, faces
        f.write(rec.tobytes())
    return path


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG as H x W x 3, top row first."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
    at, idat, header = 8, b"", None
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    w, h, depth, color, _, _, interlace = header
    assert depth == 8 and color in (2, 6) and interlace == 0, header
    bpp = 3 if color == 2 else 4
    raw = np.frombuffer(zlib.decompress(idat), np.uint8).reshape(h, 1 + w * bpp)
    out = np.zeros((h, w * bpp), np.uint8)
    prev = [0] * (w * bpp)
    for y in range(h):
        kind, line = raw[y, 0], raw[y, 1:].tolist()
        if kind == 0:
            cur = line
        elif kind == 2:
            cur = [(x + b) & 255 for x, b in zip(line, prev)]
        else:
            cur = [0] * len(line)
            for i, x in enumerate(line):
                a = cur[i - bpp] if i >= bpp else 0
                b, c = prev[i], prev[i - bpp] if i >= bpp else 0
                if kind == 1:
                    pred = a
                elif kind == 3:
                    pred = (a + b) >> 1
                else:
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                cur[i] = (x + pred) & 255
        out[y], prev = cur, cur
    return out.reshape(h, w, bpp)[:, :, :3]


def orvex_render(*args):
    """Runs orvex-render; its standard error, after checking it succeeded."""
    run = subprocess.run([program("ORVEX_RENDER"), *args], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stderr
