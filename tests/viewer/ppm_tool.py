"""Properties of the viewer's PPM captures, for the viewer tests.

  ppm_tool.py stats FILE        width height, corner colour, dark pixels and
                                their centroid and median distance from it
  ppm_tool.py diff A B          fraction of pixels that differ
  ppm_tool.py uniform FILE R G B  exit 0 when every pixel has that colour
  ppm_tool.py beyond FILE D R G B  exit 0 when every pixel farther than D
                                from the image's centre has that colour
  ppm_tool.py frame FILE X Y S  exit 0 when the S x S square at (X, Y) from the
                                top left has a black 1-pixel frame around it
  ppm_tool.py within BIG SMALL X Y  exit 0 when SMALL is, pixel for pixel,
                                the part of BIG at (X, Y) from the top left
  ppm_tool.py count FILE R G B  the number of pixels not of that colour
"""
import sys


def read_ppm(path):
    data = open(path, 'rb').read()
    parts = data.split(maxsplit=4)
    if parts[0] != b'P6':
        raise SystemExit('%s: not a binary PPM' % path)
    w, h = int(parts[1]), int(parts[2])
    pixels = parts[4]
    if len(pixels) != w * h * 3:
        raise SystemExit('%s: %d bytes of pixels for %d x %d' % (path, len(pixels), w, h))
    return w, h, pixels


def stats(path):
    w, h, px = read_ppm(path)
    dark = []
    for y in range(h):
        row = px[y * w * 3:(y + 1) * w * 3]
        for x in range(w):
            if row[3 * x] + row[3 * x + 1] + row[3 * x + 2] < 3 * 100:
                dark.append((x, y))
    n = len(dark)
    cx = sum(p[0] for p in dark) / n if n else -1
    cy = sum(p[1] for p in dark) / n if n else -1
    dists = sorted(((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 for x, y in dark)
    median = dists[n // 2] if n else -1
    corner = tuple(px[0:3])
    print(w, h, '%d,%d,%d' % corner, n, '%.1f' % cx, '%.1f' % cy, '%.1f' % median)


def diff(a, b):
    wa, ha, pa = read_ppm(a)
    wb, hb, pb = read_ppm(b)
    if (wa, ha) != (wb, hb):
        print('1.0')
        return
    differ = sum(1 for i in range(0, len(pa), 3) if pa[i:i + 3] != pb[i:i + 3])
    print('%.6f' % (differ / (wa * ha)))


def uniform(path, r, g, b):
    w, h, px = read_ppm(path)
    want = bytes((int(r), int(g), int(b)))
    sys.exit(0 if px == want * (w * h) else 1)


def beyond(path, d, r, g, b):
    w, h, px = read_ppm(path)
    d, want = float(d), bytes((int(r), int(g), int(b)))
    for y in range(h):
        dy = y + 0.5 - h / 2
        for x in range(w):
            dx = x + 0.5 - w / 2
            if dx * dx + dy * dy > d * d and px[3 * (y * w + x):3 * (y * w + x) + 3] != want:
                sys.exit(1)
    sys.exit(0)


def frame(path, x, y, s):
    w, h, px = read_ppm(path)
    x, y, s = int(x), int(y), int(s)

    def at(i, j):
        return tuple(px[3 * (j * w + i):3 * (j * w + i) + 3])

    ring = [(i, y - 1) for i in range(x - 1, x + s + 1)] + [(i, y + s) for i in range(x - 1, x + s + 1)]
    ring += [(x - 1, j) for j in range(y, y + s)] + [(x + s, j) for j in range(y, y + s)]
    sys.exit(0 if all(at(i, j) == (0, 0, 0) for i, j in ring) else 1)


def within(big, small, x, y):
    bw, bh, bp = read_ppm(big)
    sw, sh, sp = read_ppm(small)
    x, y = int(x), int(y)
    if x < 0 or y < 0 or x + sw > bw or y + sh > bh:
        sys.exit(1)
    for j in range(sh):
        row = bp[3 * ((y + j) * bw + x):3 * ((y + j) * bw + x + sw)]
        if row != sp[3 * j * sw:3 * (j + 1) * sw]:
            sys.exit(1)
    sys.exit(0)


def count(path, r, g, b):
    w, h, px = read_ppm(path)
    want = bytes((int(r), int(g), int(b)))
    print(sum(1 for i in range(0, len(px), 3) if px[i:i + 3] != want))


if __name__ == '__main__':
    cmd, args = sys.argv[1], sys.argv[2:]
    {'stats': stats, 'diff': diff, 'uniform': uniform, 'beyond': beyond,
     'frame': frame, 'within': within, 'count': count}[cmd](*args)
