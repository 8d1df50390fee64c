"""Orvex: line drawings of triangle meshes, from Python.

    import orvex
    mesh = orvex.read("bunny.obj")           # read and prepared as the viewer does
    opts = orvex.DrawOptions()
    opts.apply_keys("^R")                    # the viewer's key letters: ridges too
    image = orvex.render(mesh, opts)         # H x W x 3 uint8, 820 x 700
    orvex.render_to_file(mesh, "bunny.svg", opts, orvex.orbit(mesh, 8)[3])

The drawing is the viewer's and orvex-render's: the same options, keys,
views and pixels. Errors raise exceptions with the library's message.
The work runs on get_num_threads() threads (ORVEX_NUM_THREADS, else every
CPU; set_num_threads(n) to change it). A process forked from one that has
drawn cannot draw (RuntimeError): start workers with multiprocessing's
'spawn' method.
orvex.render_many and orvex.render_as_completed draw many jobs on worker
processes or a Dask cluster; orvex-batch (python3 -m orvex.batch) draws a
manifest of meshes through them.
"""
import atexit
import os
import struct
import tempfile
import warnings
import zlib

import numpy as np

from orvex import _orvex
from orvex._orvex import (DrawOptions, Mesh, View, default_view, get_num_threads,
                          initial_view, look_at, orbit, read, set_num_threads, set_verbose)
from orvex.many import render_as_completed, render_many

__all__ = [
    "DrawOptions", "Image", "LineSet", "Mesh", "Segments", "View", "default_view", "extract_lines",
    "get_num_threads", "initial_view", "look_at", "orbit", "read", "render", "render_as_completed",
    "render_many", "render_to_file", "set_num_threads", "set_verbose",
]


class Image(np.ndarray):
    """A frame as render() returns it: an H x W x 3 uint8 NumPy array, top
    row first, that a notebook (IPython, Jupyter) shows as a picture."""

    def _repr_png_(self):
        """The PNG bytes of the image, or None for an array that is no
        longer one (a slice of other shape, another dtype), which a notebook
        then shows as an array."""
        if self.dtype != np.uint8 or self.ndim != 3 or self.shape[2] not in (3, 4) \
                or 0 in self.shape[:2]:
            return None
        return _png_bytes(np.asarray(self))


def _png_bytes(pixels):
    """An H x W x 3 (RGB) or H x W x 4 (RGBA) uint8 array as PNG bytes."""
    pixels = np.ascontiguousarray(pixels, np.uint8)
    h, w, channels = pixels.shape
    # Each row as its difference from the row above (PNG's "up" filter):
    # the flat white and grey areas of a drawing then compress to little.
    rows = np.empty((h, 1 + w * channels), np.uint8)
    rows[:, 0] = 2
    flat = pixels.reshape(h, w * channels)
    rows[:, 1:] = flat
    rows[1:, 1:] -= flat[:-1]

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", w, h, 8, 2 if channels == 3 else 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows.tobytes(), 6)) + chunk(b"IEND", b""))


def render(mesh, options=None, view=None, size=None):
    return _orvex.render(mesh, options, view, size).view(Image)


render.__doc__ = _orvex.render.__doc__.replace(
    "The frame of the mesh as an H x W x 3 uint8 array",
    "The frame of the mesh as an orvex.Image: an H x W x 3 uint8 NumPy array")


def render_to_file(mesh, path, options=None, view=None, size=None, *, background="auto",
                   plot=False, tolerance=0.1, page_mm=None, keep_short_paths=False,
                   format=None):
    """Writes the frame as .png, .ppm, .svg or .pdf, as orvex-render does.

    path is a file name (str or path-like) or a list of them: every file is
    written from the one frame. It may also be a binary file object (one
    with write, as io.BytesIO or an open(..., "wb")), given with format
    ("png", "ppm", "svg" or "pdf"), which gets the file's bytes. view is a
    View or a 4 x 4 array, None for the default view; size is (width,
    height), None for 820 x 700. For .svg and .pdf: background ("auto":
    the shading under the lines unless plain white; True; False), plot (for
    a pen plotter), tolerance (its simplification, pixels), page_mm (the
    page in millimetres), keep_short_paths (plot the paths shorter than the
    pen's width, which it draws as dots; left out by default, with a note).

    Returns the notes on what the file cannot show as the frame does (a
    size clamped to what the OpenGL can draw among them), each also given
    as a UserWarning. ValueError for what orvex-render refuses; OSError when
    a file cannot be written.

    The older order render_to_file(mesh, options, view, size, path), with
    options a DrawOptions or None, still works.
    """
    if path is None or isinstance(path, DrawOptions):
        # The older order: its second argument is never a path.
        path, options, view, size = size, path, options, view
    if path is None:
        raise TypeError("render_to_file: no path given")
    kwargs = dict(background=background, plot=plot, tolerance=tolerance, page_mm=page_mm,
                  keep_short_paths=keep_short_paths)
    if hasattr(path, "write"):
        notes = _render_to_stream(mesh, path, options, view, size, format, kwargs)
    else:
        if format is not None:
            raise ValueError("render_to_file: format is for a file object; a path's ending "
                             "names its format")
        notes = _orvex.render_to_file(mesh, path, options, view, size, **kwargs)
    for note in notes:
        warnings.warn(note, UserWarning, stacklevel=2)
    return notes


class Segments:
    """Line segments, each from end 0 to end 1, with per-segment arrays:

    world  S x 2 x 3 float32, end points in mesh coordinates
    image  S x 2 x 2 float32, end points in image pixels (x right, y down from
           the top left corner, as in the SVG output)
    color  S x 2 x 3 float32, RGB of each end (0..1)
    alpha  S x 2 float32, opacity of each end (faded lines fade along them)
    width  S float32, line width in pixels
    """

    __slots__ = ("world", "image", "color", "alpha", "width")

    def __init__(self, world, image, color, alpha, width):
        self.world, self.image, self.color, self.alpha, self.width = (
            world, image, color, alpha, width)

    def __len__(self):
        return len(self.width)

    def __repr__(self):
        return "<orvex.Segments %d>" % len(self)


class LineSet:
    """One kind of line of a frame: `visible`, the segments the frame shows,
    and `hidden`, those behind the surface (Segments each)."""

    __slots__ = ("kind", "visible", "hidden")

    def __init__(self, kind, visible, hidden):
        self.kind, self.visible, self.hidden = kind, visible, hidden

    def __repr__(self):
        return "<orvex.LineSet %s: %d visible, %d hidden>" % (
            self.kind, len(self.visible), len(self.hidden))


def _render_to_stream(mesh, stream, options, view, size, format, kwargs):
    """render_to_file into a file object: drawn to a file of a folder of its
    own, whose bytes the object then gets (the writers need a path)."""
    if format not in _FORMATS:
        raise ValueError("render_to_file: a file object needs format= one of %s"
                         % ", ".join(map(repr, _FORMATS)))
    with tempfile.TemporaryDirectory(prefix="orvex-") as folder:
        name = os.path.join(folder, "drawing." + format)
        notes = _orvex.render_to_file(mesh, name, options, view, size, **kwargs)
        with open(name, "rb") as f:
            stream.write(f.read())
    return [note.replace(name, "the file object") for note in notes]


_FORMATS = ("png", "ppm", "svg", "pdf")


def extract_lines(mesh, options=None, view=None, size=None, *, chains=False):
    """The lines of the frame that render() draws, per kind, as NumPy arrays.

    view is a View or a 4 x 4 array, None for the default view; size is
    (width, height), None for 820 x 700.

    Returns a dict from the kind's name ("occluding_contours",
    "suggestive_contours", "ridges", ...) in drawing order to a LineSet. Each
    segment lies within one triangle; it counts as visible when the frame's
    depth lets its middle through (a segment on the outline, as the
    exterior silhouette, counts as visible). Every segment appears once:
    the paler copies that hidden lines (key h) add, and the round dots at
    the silhouette's joints, are left out; texture-mapped contours (key t)
    are drawn by a texture and have no segments.

    With chains=True, each LineSet's visible and hidden are instead lists
    of polylines in image pixels (N x 2 float64 arrays), the segments joined
    where their ends meet as the plotter output joins them; a closed one
    ends at its first point.
    """
    kinds = {}
    for kind, a in _orvex.extract_lines(mesh, options, view, size).items():
        seen = a["visible"]
        if chains:
            # Ends within a thousandth of a pixel of each other join.
            parts = [_orvex._join_segments(a["image"][mask], 1e-3) for mask in (seen, ~seen)]
        else:
            parts = [Segments(*(a[name][mask] for name in Segments.__slots__))
                     for mask in (seen, ~seen)]
        kinds[kind] = LineSet(kind, *parts)
    return kinds


# The drawing thread holds a GL context; it ends before the interpreter does.
atexit.register(_orvex._stop_drawing)
