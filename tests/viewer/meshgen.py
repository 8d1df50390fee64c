"""Small meshes and PLY writing for the viewer tests."""
import math
import struct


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
