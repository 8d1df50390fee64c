"""Writes a latitude-longitude sphere of radius 1 as a text PLY file.

  write_sphere.py OUT [RINGS SEGMENTS] [squash]
"squash" flattens it to an ellipsoid with semi-axes 1, 0.6, 0.8 (asymmetric)."""
import math
import sys

out = sys.argv[1]
rings = int(sys.argv[2]) if len(sys.argv) > 2 else 60
segs = int(sys.argv[3]) if len(sys.argv) > 3 else 120
sx, sy, sz = (1.0, 0.6, 0.8) if 'squash' in sys.argv else (1.0, 1.0, 1.0)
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
with open(out, 'w') as f:
    f.write('ply\nformat ascii 1.0\nelement vertex %d\n' % len(verts))
    f.write('property float x\nproperty float y\nproperty float z\n')
    f.write('element face %d\nproperty list uchar int vertex_indices\nend_header\n' % len(faces))
    for x, y, z in verts:
        f.write('%.6f %.6f %.6f\n' % (x * sx, y * sy, z * sz))
    for a, b, c in faces:
        f.write('3 %d %d %d\n' % (a, b, c))
