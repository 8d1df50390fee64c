"""Writes a latitude-longitude sphere of radius 1 as a text PLY file.

  write_sphere.py OUT [RINGS SEGMENTS] [squash]
"squash" flattens it to an ellipsoid with semi-axes 1, 0.6, 0.8 (asymmetric)."""
import sys

from meshgen import sphere, write_text

out = sys.argv[1]
rings = int(sys.argv[2]) if len(sys.argv) > 2 else 60
segs = int(sys.argv[3]) if len(sys.argv) > 3 else 120
sx, sy, sz = (1.0, 0.6, 0.8) if 'squash' in sys.argv else (1.0, 1.0, 1.0)
verts, faces = sphere(rings, segs)
write_text(out, [(x * sx, y * sy, z * sz) for x, y, z in verts], faces)
