"""Writes broken but readable meshes for the viewer's bad-geometry test.

  write_broken.py DIR
Writes into DIR: one_vertex.ply (one vertex, no faces), cloud.ply (points on
a sphere, no faces), degenerate.ply (a sphere with collapsed, collinear and
repeated faces), nonfinite.ply (binary; a sphere with NaN and infinite
coordinates), nonmanifold.ply (an edge shared by four faces) and
isolated.ply (a sphere with vertices that no face uses)."""
import math
import os
import struct
import sys


def sphere(rings=12, segs=24):
    verts = [(0.0, 0.0, 1.0)]
    for i in range(1, rings):
        t = math.pi * i / rings
        for j in range(segs):
            p = 2 * math.pi * j / segs
            verts.append((math.sin(t) * math.cos(p), math.sin(t) * math.sin(p), math.cos(t)))
    verts.append((0.0, 0.0, -1.0))
    south = len(verts) - 1

    def ring(i, j):
        return 1 + (i - 1) * segs + j % segs

    faces = []
    for j in range(segs):
        faces.append((0, ring(1, j), ring(1, j + 1)))
        for i in range(1, rings - 1):
            faces.append((ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)))
            faces.append((ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)))
        faces.append((south, ring(rings - 1, j + 1), ring(rings - 1, j)))
    return verts, faces


def header(fmt, nv, nf):
    text = 'ply\nformat %s 1.0\nelement vertex %d\n' % (fmt, nv)
    text += 'property float x\nproperty float y\nproperty float z\n'
    if nf is not None:
        text += 'element face %d\nproperty list uchar int vertex_indices\n' % nf
    return text + 'end_header\n'


def write_text(path, verts, faces):
    with open(path, 'w') as f:
        f.write(header('ascii', len(verts), len(faces) if faces else None))
        for v in verts:
            f.write('%.6f %.6f %.6f\n' % v)
        for a, b, c in faces:
            f.write('3 %d %d %d\n' % (a, b, c))


def write_binary(path, verts, faces):
    # Binary, so that NaN and infinity reach the reader bit for bit.
    with open(path, 'wb') as f:
        f.write(header('binary_little_endian', len(verts), len(faces)).encode())
        for v in verts:
            f.write(struct.pack('<3f', *v))
        for a, b, c in faces:
            f.write(struct.pack('<B3i', 3, a, b, c))


def main():
    out = sys.argv[1]
    path = lambda name: os.path.join(out, name)

    write_text(path('one_vertex.ply'), [(0.25, -0.5, 1.0)], [])

    verts, faces = sphere()
    write_text(path('cloud.ply'), verts, [])

    # Collapsed (two equal indices), all three equal, collinear, the same face
    # twice and once reversed.
    extra_v = [(2.0, 0.0, 0.0), (2.5, 0.0, 0.0), (3.0, 0.0, 0.0)]
    n = len(verts)
    extra_f = [(0, 0, 1), (5, 5, 5), (n, n + 1, n + 2), faces[7], faces[7],
               (faces[9][0], faces[9][2], faces[9][1])]
    write_text(path('degenerate.ply'), verts + extra_v, faces + extra_f)

    bad = list(verts)
    nan, inf = float('nan'), float('inf')
    bad[3] = (nan, 0.0, 0.0)
    bad[40] = (inf, -inf, 0.0)
    bad[41] = (0.0, nan, inf)
    bad[100] = (nan, nan, nan)
    write_binary(path('nonfinite.ply'), bad, faces)

    # A strip of two quads whose middle edge (0, 1) is shared by four faces:
    # two fins above and below besides the strip itself.
    fin_v = [(0.0, 0.0, 0.0), (0.0, 1.0, 0.0), (1.0, 0.5, 0.0), (-1.0, 0.5, 0.0),
             (0.0, 0.5, 1.0), (0.0, 0.5, -1.0)]
    fin_f = [(0, 2, 1), (0, 1, 3), (0, 1, 4), (1, 0, 5)]
    write_text(path('nonmanifold.ply'), fin_v, fin_f)

    lonely = [(3.0, 3.0, 3.0), (-2.0, 0.5, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, 0.0)]
    write_text(path('isolated.ply'), verts + lonely, faces)


main()
