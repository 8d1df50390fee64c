"""Writes broken but readable meshes for the viewer's bad-geometry test.

  write_broken.py DIR
Writes into DIR: one_vertex.ply (one vertex, no faces), cloud.ply (points on
a sphere, no faces), degenerate.ply (a sphere with collapsed, collinear and
repeated faces), nonfinite.ply (binary; a sphere with NaN and infinite
coordinates), nonmanifold.ply (an edge shared by four faces) and
isolated.ply (a sphere with vertices that no face uses)."""
import os
import sys

from meshgen import sphere, write_binary, write_text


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
