"""Window coordinates of the viewer's panel controls, found in a snapshot of
the whole window (x11_snapshot), for the viewer tests.

  panel_locate.py SNAPSHOT WINDOW_W WINDOW_H WHAT [N]

prints "X Y" in window coordinates (the snapshot may have lost a strip at
the top left that lay off the screen), or nothing when WHAT is not found:
  header         a point on the "Options" header
  checkbox N     the N-th (from 0) box of the leftmost column with 18 boxes
                 (check boxes, edit fields and slider frames are white boxes)
  slider N       "X0 X1 Y": the ends and row of the N-th slider (from 0) of
                 the column whose 12 boxes are 7 check boxes and 5 sliders
  ball           the centre of the "Direction" ball
  button N       the N-th (from 0) of the bluish buttons of the last column
  last_button    the lowest of them
"""
import sys

PANEL_BG = (240, 240, 240)  # light style, as the viewer sets it
BALL = ((105, 120, 145), (120, 140, 170))  # the ball's rim colour, unlit and lit


def main():
    path, win_w, win_h, what = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    n = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    data = open(path, 'rb').read()
    parts = data.split(maxsplit=4)
    w, h, px = int(parts[1]), int(parts[2]), parts[4]
    dx, dy = win_w - w, win_h - h

    def at(x, y):
        return tuple(px[3 * (y * w + x):3 * (y * w + x) + 3])

    bluish = lambda c: c[2] > c[0] + 50 and c[1] > c[0] + 20
    # The "Options" header is a bluish band across the whole panel, whether
    # scrolled or not: the controls lie under the lowest such band.
    band = lambda y: sum(1 for x in range(0, w, 4) if bluish(at(x, y))) > 0.7 * len(range(0, w, 4))
    body = h
    while body > 0 and not band(body - 1):
        body -= 1
    if body == 0:
        return

    def runs(x, test, lo=10, hi=30):
        out, start = [], None
        for y in range(body, h + 1):
            inside = y < h and test(at(x, y))
            if inside and start is None:
                start = y
            elif not inside and start is not None:
                if lo <= y - start <= hi:
                    out.append((start + y - 1) // 2)
                start = None
        return out

    # A box's inside: white, or tinted blue by a check mark, a grab or the
    # hover; the panel's background, the borders and the text are grey.
    box = lambda c: c == (255, 255, 255) or c[2] > c[0] + 10

    def show(x, y):
        print(x + dx, y + dy)

    if what == 'header':
        y = body - 1
        while y > 0 and band(y - 1):
            y -= 1
        show(60, (y + body - 1) // 2)
    elif what == 'checkbox':
        x = next((x for x in range(w // 4) if len(runs(x, box)) >= 18), None)
        if x is not None and n < len(runs(x, box)):
            show(x + 3, runs(x, box)[n])
    elif what == 'slider':
        x = next((x for x in range(w) if len(runs(x, box)) == 12), None)
        if x is None:
            return
        y = runs(x, box)[2 * n + 3]
        x0 = x
        while x0 > 0 and box(at(x0 - 1, y)):
            x0 -= 1
        # The frame ends where the panel's background resumes (the value's
        # text inside it is not box-coloured).
        x1 = x
        while x1 + 3 < w and not all(at(x1 + k, y) == PANEL_BG for k in (1, 2, 3)):
            x1 += 1
        print(x0 + dx, x1 + dx, y + dy)
    elif what == 'ball':
        spots = [(x, y) for y in range(body, h) for x in range(w) if at(x, y) in BALL]
        if spots:
            xs, ys = [p[0] for p in spots], [p[1] for p in spots]
            show((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
    elif what in ('button', 'last_button'):
        xs = [x for x in range(w // 2, w) if len(runs(x, bluish)) >= 7]
        if xs:
            x = max(xs)
            # Two pixels in from the right edge: inside the padding, clear of the labels.
            ys = runs(x - 2, bluish)
            show(x - 2, ys[-1] if what == 'last_button' else ys[n])


main()
