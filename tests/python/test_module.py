"""The orvex module on small meshes and the bunny: arrays, the library's
numbers, options and keys, views, line extraction, rendering against
orvex-render, and errors."""
import math
import os
import re
import stat
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest

import orvex
import support


@pytest.fixture
def sphere_file(tmp_path):
    return support.write_ply(tmp_path / "sphere.ply", *support.sphere(24, 48))


# ---- arrays


def test_arrays_round_trip_through_files(tmp_path):
    verts, faces = support.sphere(12, 24)
    colors = np.random.default_rng(1).random((len(verts), 3), dtype=np.float32)
    mesh = orvex.Mesh(verts, faces, colors=colors)
    assert mesh.vertices.dtype == np.float32 and mesh.faces.dtype == np.int32
    mesh.write(str(tmp_path / "a.ply"))
    back = orvex.read(tmp_path / "a.ply", prepare=False)
    np.testing.assert_array_equal(back.vertices, verts)
    np.testing.assert_array_equal(back.faces, faces)
    # Colours go to the file as bytes.
    np.testing.assert_allclose(back.colors, colors, atol=0.5 / 255 + 1e-6)
    # A real mesh through text OBJ and back to binary PLY.
    bunny = orvex.read(support.BUNNY, prepare=False)
    bunny.write(str(tmp_path / "b.obj"))
    again = orvex.read(str(tmp_path / "b.obj"), prepare=False)
    again.write(str(tmp_path / "b.ply"))
    last = orvex.read(str(tmp_path / "b.ply"), prepare=False)
    np.testing.assert_array_equal(last.faces, bunny.faces)
    np.testing.assert_array_equal(last.vertices, again.vertices)
    np.testing.assert_allclose(again.vertices, bunny.vertices, rtol=1e-5, atol=1e-5)


def test_arrays_are_views_of_the_mesh():
    mesh = orvex.Mesh(*support.sphere(8, 16))
    v = mesh.vertices
    assert v.base is mesh and v.flags.writeable
    v[0] = (0.0, 0.0, 2.0)
    np.testing.assert_array_equal(mesh.vertices[0], (0, 0, 2))
    assert np.shares_memory(mesh.vertices, v)
    mesh.compute_normals()
    n = mesh.normals
    assert n.shape == v.shape and n.base is mesh


def test_views_keep_their_values_through_operations():
    mesh = orvex.Mesh(*support.torus(1.0, 0.4, 24, 12))
    verts, normals, k1 = mesh.vertices, mesh.normals, mesh.k1
    assert len(normals) == 0 and len(k1) == 0  # not computed yet
    mesh.prepare()
    k1 = mesh.k1
    before = (verts.copy(), k1.copy())
    mesh.subdivide()
    mesh.smooth()
    assert len(mesh.vertices) == 4 * len(verts)
    np.testing.assert_array_equal(verts, before[0])
    np.testing.assert_array_equal(k1, before[1])
    assert not np.shares_memory(verts, mesh.vertices)
    del verts, k1
    mesh.subdivide()  # the retired arrays can go now


def test_assignment_checks_shapes_and_indices():
    mesh = orvex.Mesh(*support.sphere(6, 12))
    n = len(mesh.vertices)
    with pytest.raises(ValueError, match="faces: index"):
        mesh.faces = [[0, 1, n]]
    with pytest.raises(ValueError, match="expected shape"):
        mesh.normals = np.zeros((n + 1, 3))
    with pytest.raises(ValueError, match="only 3 would be left"):
        mesh.vertices = np.zeros((3, 3))
    mesh.colors = np.full((n, 3), 0.5)
    assert mesh.has_colors
    mesh.colors = None
    assert not mesh.has_colors


def test_normals_and_curvatures_are_the_libraries(tmp_path):
    """Bit for bit what the C++ library computes, by read(), by the methods
    one by one, and for a mesh made from arrays."""
    torus_file = support.write_ply(tmp_path / "torus.ply", *support.torus(1.0, 0.35, 60, 30))
    for path in (support.BUNNY, str(torus_file)):
        dump = tmp_path / "dump.bin"
        subprocess.run([support.program("ORVEX_MESH_DUMP"), path, str(dump)], check=True)
        data, arrays = open(dump, "rb").read(), []
        at = 0
        while at < len(data):
            n = int(np.frombuffer(data, np.uint64, 1, at)[0])
            arrays.append(np.frombuffer(data, np.float32, n, at + 8))
            at += 8 + 4 * n
        names = ("normals", "point_areas", "k1", "k2", "dir1", "dir2", "curv_deriv")
        prepared = orvex.read(path)
        step_by_step = orvex.read(path, prepare=False)
        step_by_step.compute_normals()
        step_by_step.compute_point_areas()
        step_by_step.compute_curvatures()
        step_by_step.compute_curv_derivs()
        raw = orvex.read(path, prepare=False)
        from_arrays = orvex.Mesh(raw.vertices, raw.faces)
        from_arrays.prepare()
        for mesh in (prepared, step_by_step, from_arrays):
            for name, expected in zip(names, arrays):
                got = getattr(mesh, name)
                assert got.dtype == np.float32
                np.testing.assert_array_equal(got.reshape(-1), expected, err_msg=name)
    # And they are what they should be on a sphere: curvature 1 / r.
    mesh = orvex.Mesh(*support.sphere(40, 80, radius=2.0))
    mesh.prepare()
    np.testing.assert_allclose(mesh.k1, 0.5, rtol=0.05)
    np.testing.assert_allclose(mesh.k2, 0.5, rtol=0.05)
    np.testing.assert_allclose(np.linalg.norm(mesh.normals, axis=1), 1, rtol=1e-5)


def test_operations():
    mesh = orvex.Mesh(*support.torus(1.0, 0.4, 24, 12))
    nf = len(mesh.faces)
    center, radius = mesh.bounding_sphere()
    assert np.allclose(center, 0, atol=1e-5) and radius == pytest.approx(1.4, rel=0.01)
    lo, hi = mesh.bounding_box()
    np.testing.assert_allclose(hi, (1.4, 1.4, 0.4), rtol=1e-5)
    np.testing.assert_allclose(lo, (-1.4, -1.4, -0.4), rtol=1e-5)
    assert mesh.feature_size() > 0
    sigma = mesh.smoothing_sigma
    mesh.smooth_normals()
    assert mesh.smoothing_sigma == pytest.approx(1.1 * sigma)
    mesh.smooth_curvatures(sigma=0.05)  # once, leaving the viewer's width
    assert mesh.smoothing_sigma == pytest.approx(1.1 * sigma)
    for scheme in ("loop", "butterfly", 0):
        mesh.subdivide(scheme)
    assert len(mesh.faces) == 64 * nf and len(mesh.k1) == len(mesh.vertices)
    with pytest.raises(ValueError, match="schemes are midpoint, loop"):
        mesh.subdivide("cubic")
    # Vertices that no face uses go, and the faces are renumbered.
    verts, faces = support.sphere(6, 12)
    extra = orvex.Mesh(np.vstack([verts, [[5, 5, 5]]]), faces)
    extra.remove_unused_vertices()
    assert len(extra.vertices) == len(verts)
    np.testing.assert_array_equal(extra.faces, faces)


# ---- options and keys


def cpp_draw_options():
    """Each option of a default C++ DrawOptions: name -> (lo, hi, whole, numbers)."""
    out = subprocess.run([support.program("ORVEX_MESH_DUMP"), "--options"], check=True,
                         capture_output=True, text=True).stdout
    options = {}
    for line in out.splitlines():
        name, lo, hi, kind, *numbers = line.split()
        options[name] = (float(lo), float(hi), kind == "whole", [float(x) for x in numbers])
    return options


def test_draw_options_have_the_viewers_names_and_defaults():
    cpp = cpp_draw_options()
    assert len(cpp) > 40
    assert sorted(orvex.DrawOptions.names()) == sorted(cpp)
    opts = orvex.DrawOptions()
    for name, (lo, hi, whole, numbers) in cpp.items():
        got = getattr(opts, name)
        if len(numbers) > 1:
            assert np.array_equal(np.float32(got), np.float32(numbers)), name
        elif whole:
            flag = (lo, hi) == (0, 1)
            assert type(got) is (bool if flag else int) and got == numbers[0], name
        else:
            assert np.float32(got) == np.float32(numbers[0]), name


def test_draw_options_refuse_values_outside_their_limits():
    cpp = cpp_draw_options()
    for name, (lo, hi, whole, numbers) in cpp.items():
        step = 1 if whole else (hi - lo) / 10
        for value, inside in ((lo, True), (hi, True), (lo - step, False), (hi + step, False)):
            if whole:
                value = int(value)
            given = [value] + numbers[1:] if len(numbers) > 1 else value
            opts = orvex.DrawOptions()
            if inside:
                setattr(opts, name, given)
                assert orvex.DrawOptions(**{name: given}) == opts, name
                continue
            with pytest.raises(ValueError, match=r"^%s: .* is outside " % name):
                setattr(opts, name, given)
            assert opts == orvex.DrawOptions(), name  # unchanged
            with pytest.raises(ValueError, match=r"^%s: .* is outside " % name):
                orvex.DrawOptions(**{name: given})
    cases = [("num_isophotes", 1000000, "num_isophotes: 1000000 is outside 1..100"),
             ("mesh_style", 99, "mesh_style: 99 is outside 0..4"),
             ("lighting_style", -1, "lighting_style: -1 is outside 0..6"),
             ("sc_thresh", 0.5, "sc_thresh: 0.5 is outside 0..0.1"),
             ("draw_ridges", 2, "draw_ridges: 2 is outside 0..1"),
             ("light_direction", [1] * 15,
              "light_direction: expected 16 numbers (a 4 x 4 matrix, column-major)")]
    for name, value, message in cases:
        with pytest.raises(ValueError, match="^%s$" % re.escape(message)):
            orvex.DrawOptions(**{name: value})
    with pytest.raises(TypeError, match="DrawOptions has no option nosuch"):
        orvex.DrawOptions(nosuch=1)
    with pytest.raises(TypeError):
        orvex.DrawOptions().num_isophotes = 2.5  # an int option takes ints, as before


def test_apply_keys():
    opts = orvex.DrawOptions()
    assert opts.apply_keys("dDh") == ""
    assert (opts.draw_occluding_contours, opts.draw_suggestive_contours,
            opts.draw_hidden_lines) == (0, 0, 1)
    assert opts.apply_keys("^R^v^^qI") == "qI"
    assert opts.draw_ridges == 1 and opts.draw_valleys == 1
    opts.apply_keys("0")
    assert opts.sc_thresh == pytest.approx(0.011)
    before = opts.copy()
    with pytest.raises(ValueError, match="changes the mesh"):
        opts.apply_keys("cS")
    with pytest.raises(ValueError, match=r"\^ must be followed"):
        opts.apply_keys("c^1")
    assert opts == before
    mesh = orvex.Mesh(*support.sphere(8, 16))
    opts.apply_keys("V", mesh)
    assert len(mesh.faces) == 4 * 2 * 16 * 7
    assert orvex.DrawOptions(draw_ridges=1, sc_thresh=0.05) == orvex.DrawOptions(
        draw_ridges=1, sc_thresh=0.05)
    with pytest.raises(TypeError, match="no option"):
        orvex.DrawOptions(draw_ridgez=1)
    import pickle
    assert pickle.loads(pickle.dumps(opts)) == opts
    # Keys step past the panel's limits as in the viewer, and a pickle keeps that.
    opts.apply_keys("+" * 100)
    assert opts.num_isophotes == 120 and pickle.loads(pickle.dumps(opts)) == opts


def test_flags_are_bools_and_every_option_is_documented():
    cpp = cpp_draw_options()
    opts = orvex.DrawOptions()
    flags = [n for n, (lo, hi, whole, numbers) in cpp.items()
             if whole and (lo, hi) == (0, 1) and len(numbers) == 1]
    assert "draw_ridges" in flags and "dual_viewport" in flags
    for name in flags:
        assert getattr(opts, name) is bool(cpp[name][3][0]), name
        for given, expected in ((True, True), (False, False), (1, True), (0, False)):
            setattr(opts, name, given)
            assert getattr(opts, name) is expected, name
        assert opts.to_dict()[name] is False
        with pytest.raises(ValueError, match="^%s: 2 is outside 0..1$" % name):
            setattr(opts, name, 2)
        for wrong in (1.0, "1", None):
            with pytest.raises(TypeError):
                setattr(opts, name, wrong)
    assert repr(orvex.DrawOptions(draw_ridges=True)) == "orvex.DrawOptions(draw_ridges=True)"
    # Every option's docstring: the table's help, its limits and its default.
    docs = {name: getattr(orvex.DrawOptions, name).__doc__ for name in cpp}
    assert docs["draw_ridges"] == "Ridges: a bool, default False."
    assert docs["draw_occluding_contours"] == "Occluding contours: a bool, default True."
    assert docs["num_isophotes"] == "Number of isophotes: 1..100, default 20."
    assert docs["sc_thresh"] == "Suggestive-contour threshold: 0..0.1, default 0.01."
    assert docs["light_direction"].endswith(": each within -1..1, default the identity.")
    for name, doc in docs.items():
        assert doc and "default " in doc and len(doc) > 20, name


# ---- views


def test_views(tmp_path, sphere_file):
    mesh = orvex.read(sphere_file)
    default = orvex.default_view(mesh)
    np.testing.assert_allclose(default.eye, (0, 0, 5), atol=1e-5)
    assert orvex.orbit(mesh, 1)[0] == default
    assert orvex.initial_view(mesh) == default  # no view file beside it
    four = orvex.orbit(mesh, 4, elevation=30)
    eyes = np.array([v.eye for v in four])
    np.testing.assert_allclose(np.linalg.norm(eyes, axis=1), 5, rtol=1e-5)
    np.testing.assert_allclose(eyes[:, 1], 5 * math.sin(math.radians(30)), rtol=1e-5)
    ground = eyes[:, [0, 2]]
    cosines = [np.dot(ground[i], ground[(i + 1) % 4]) for i in range(4)]
    np.testing.assert_allclose(cosines, 0, atol=1e-4)  # a quarter turn apart
    four[2].write(tmp_path / "sphere.xf")
    assert orvex.initial_view(mesh) == orvex.View.read(tmp_path / "sphere.xf")
    np.testing.assert_allclose(orvex.View.read(tmp_path / "sphere.xf").matrix, four[2].matrix,
                               rtol=1e-5, atol=1e-6)
    (tmp_path / "bad.xf").write_text("1 0 0\n")
    with pytest.raises(ValueError, match="not a view file"):
        orvex.View.read(tmp_path / "bad.xf")
    with pytest.raises(FileNotFoundError):
        orvex.View.read(tmp_path / "missing.xf")
    # Views that read but cannot be drawn raise instead of drawing a blank image.
    for matrix in (np.zeros((4, 4)), np.diag([1e30, 1e30, 1e30, 1.0])):
        with pytest.raises(ValueError, match="cannot be drawn"):
            orvex.render(mesh, None, orvex.View(matrix), (32, 24))


def test_a_mesh_draws_the_same_at_any_size():
    # Drawn as orvex-render draws it: from a copy divided by a power of two,
    # which at a power-of-two size changes no bit of the picture.
    size = (64, 48)
    unit = orvex.Mesh(*support.sphere(12, 24))
    view = orvex.orbit(unit, 3, 20.0)[1]
    expected = orvex.render(unit, None, view, size)
    lines = orvex.extract_lines(unit, None, view, size)["occluding_contours"].visible
    assert np.count_nonzero(expected != 255) > 100
    for exponent in (-100, -40, -21, 35, 40, 100):
        scale = 2.0 ** exponent
        mesh = orvex.Mesh(*support.sphere(12, 24, radius=scale))
        # The same view in the mesh's units: its translation scaled.
        matrix = np.array(view.matrix)
        matrix[:3, 3] *= scale
        scaled = orvex.View(matrix)
        np.testing.assert_array_equal(orvex.render(mesh, None, scaled, size), expected,
                                      err_msg="2^%d" % exponent)
        np.testing.assert_array_equal(orvex.render(mesh, size=size),
                                      orvex.render(unit, size=size), err_msg="2^%d" % exponent)
        got = orvex.extract_lines(mesh, None, scaled, size)["occluding_contours"].visible
        # Segments in the script's units, in the same pixels.
        np.testing.assert_array_equal(got.image, lines.image)
        np.testing.assert_allclose(got.world / np.float32(scale), lines.world, rtol=1e-6,
                                   atol=1e-6)
    # A size that is no power of two rounds differently, pixels apart.
    for radius in (1e-30, 1e-12, 1e12, 1e30):
        mesh = orvex.Mesh(*support.sphere(12, 24, radius=radius))
        assert np.count_nonzero(orvex.render(mesh, size=size) != orvex.render(unit, size=size)) < 40
    tiny = orvex.Mesh(*support.sphere(12, 24, radius=1e-39))
    with pytest.raises(ValueError, match=r"too small to draw: below 1\.17549e-38 across"):
        orvex.render(tiny, size=size)


def test_an_array_serves_wherever_a_view_does(sphere_file):
    mesh = orvex.read(sphere_file)
    view = orvex.orbit(mesh, 5, elevation=20)[1]
    size = (64, 48)
    expected = orvex.render(mesh, None, view, size)
    assert np.count_nonzero(expected != 255) > 50
    for given in (view.matrix, view.matrix.tolist(), view.matrix.astype(np.float32)):
        np.testing.assert_array_equal(orvex.render(mesh, view=given, size=size), expected)
        lines = orvex.extract_lines(mesh, view=given, size=size)["occluding_contours"]
        assert len(lines.visible) > 10
    np.testing.assert_array_equal(orvex.render(mesh, view=np.eye(4) @ view.matrix, size=size),
                                  expected)
    with pytest.raises(ValueError, match="4 x 4"):
        orvex.render(mesh, view=np.eye(3), size=size)
    with pytest.raises(TypeError, match="orvex.View, a 4 x 4 array or None"):
        orvex.render(mesh, view="front", size=size)
    with pytest.raises(TypeError, match="size: expected"):
        orvex.render(mesh, size="64x48")


def test_look_at_and_project_match_the_frame(sphere_file):
    mesh = orvex.read(sphere_file)
    # The unit sphere's default view is the eye at (0, 0, 5) looking at its centre.
    np.testing.assert_allclose(orvex.look_at((0, 0, 5), (0, 0, 0), (0, 1, 0)).matrix,
                               orvex.default_view(mesh).matrix, atol=1e-6)
    seen = orvex.look_at([3, 2, 4], np.zeros(3), up=(0, 1, 0))
    np.testing.assert_allclose(seen.eye, (3, 2, 4), rtol=1e-5)
    rotation = seen.matrix[:3, :3]
    np.testing.assert_allclose(rotation @ rotation.T, np.eye(3), atol=1e-12)
    for view, opts, size in ((seen, None, (400, 300)),
                             (orvex.orbit(mesh, 5, elevation=30)[2],
                              orvex.DrawOptions(field_of_view=1.1), (333, 517))):
        contour = orvex.extract_lines(mesh, opts, view, size)["occluding_contours"].visible
        assert len(contour) > 40
        pixels = view.project(contour.world.reshape(-1, 3), size, opts)
        assert pixels.shape == (2 * len(contour), 2)
        np.testing.assert_allclose(pixels, contour.image.reshape(-1, 2), atol=1e-3)
    # The centre of the picture, and a point behind the eye.
    np.testing.assert_allclose(seen.project([[0, 0, 0]], (400, 300)), [[200, 150]], atol=1e-9)
    assert np.isnan(seen.project([6, 4, 8], (400, 300))).all()
    for eye, target, up in (((1, 1, 1), (1, 1, 1), (0, 1, 0)),
                            ((0, 0, 5), (0, 0, 0), (0, 0, 1)),
                            ((0, 0, 5), (0, 0, 0), (0, 0, 0)),
                            ((np.nan, 0, 0), (0, 0, 0), (0, 1, 0))):
        with pytest.raises(ValueError, match="look_at"):
            orvex.look_at(eye, target, up)
    with pytest.raises(ValueError, match="N x 3"):
        seen.project(np.zeros((4, 2)), (400, 300))


# ---- lines


def test_extract_lines_of_a_sphere_gives_the_contour_circle(sphere_file):
    mesh = orvex.read(sphere_file)
    w, h = 400, 300
    lines = orvex.extract_lines(mesh, orvex.DrawOptions(), None, (w, h))
    contour = lines["occluding_contours"]
    assert len(contour.hidden) == 0 and len(contour.visible) > 40
    # Seen from (0, 0, 5), the unit sphere's contour is where the view rays
    # touch it: the circle z = 1/5 of radius sqrt(1 - 1/25).
    world = contour.visible.world.reshape(-1, 3)
    np.testing.assert_allclose(world[:, 2], 0.2, atol=0.02)
    np.testing.assert_allclose(np.hypot(world[:, 0], world[:, 1]), math.sqrt(0.96), atol=0.02)
    angles = np.sort(np.arctan2(world[:, 1], world[:, 0]))
    assert np.max(np.diff(np.append(angles, angles[0] + 2 * math.pi))) < math.radians(10)
    # In the image: a circle about the centre whose radius the field of view
    # gives: the diagonal spans 0.7 at unit depth.
    image = contour.visible.image.reshape(-1, 2)
    expected = math.hypot(w, h) / 0.7 * math.sqrt(0.96) / 4.8
    np.testing.assert_allclose(np.hypot(image[:, 0] - w / 2, image[:, 1] - h / 2), expected,
                               rtol=0.02)
    assert contour.visible.width.tolist() == [2.5] * len(contour.visible)
    np.testing.assert_array_equal(contour.visible.color, 0)
    assert np.all((contour.visible.alpha > 0) & (contour.visible.alpha <= 1))


def test_extract_lines_chains_the_segments(sphere_file):
    mesh = orvex.read(sphere_file)
    lines = orvex.extract_lines(mesh, None, None, (400, 300))
    chained = orvex.extract_lines(mesh, None, None, (400, 300), chains=True)
    assert list(chained) == list(lines)
    contour = lines["occluding_contours"].visible
    rings = chained["occluding_contours"].visible
    # The sphere's contour is one closed loop through every segment's ends
    # (ends a hair apart both stay, as the plotter keeps them).
    assert len(rings) == 1 and len(rings[0]) >= len(contour) + 1
    np.testing.assert_array_equal(rings[0][0], rings[0][-1])
    ends = contour.image.reshape(-1, 2).astype(np.float64)
    nearest = np.min(np.linalg.norm(ends[None, :, :] - rings[0][:, None, :], axis=2), axis=1)
    np.testing.assert_array_less(nearest, 1e-3)
    for kind, line_set in chained.items():
        for part in (line_set.visible, line_set.hidden):
            assert all(c.ndim == 2 and c.shape[1] == 2 and len(c) >= 2 for c in part), kind
    # Lines cut by the frame's edge: more than one chain.
    cut = orvex.orbit(mesh, 3, elevation=20)[1]
    cut_lines = orvex.extract_lines(mesh, None, cut, (300, 200))["occluding_contours"]
    cut_chains = orvex.extract_lines(mesh, None, cut, (300, 200),
                                     chains=True)["occluding_contours"]
    assert len(cut_chains.visible) > 1
    points = np.concatenate(cut_chains.visible + cut_chains.hidden)
    ends = np.concatenate([cut_lines.visible.image, cut_lines.hidden.image]).reshape(-1, 2)
    # Every end lies on a chain.
    nearest = np.min(np.linalg.norm(ends[:, None, :] - points[None, :, :], axis=2), axis=1)
    np.testing.assert_array_less(nearest, 1e-3)


def test_extracted_lines_lie_where_the_frame_draws_them(tmp_path):
    """A torus seen 20 degrees above its plane: the visible contours lie on
    dark pixels of the rendered frame, those behind the near side of the
    tube on its white surface."""
    mesh = orvex.Mesh(*support.torus(1.0, 0.35, 96, 48))
    view = orvex.orbit(mesh, 1, elevation=70)[0]
    opts = orvex.DrawOptions()
    opts.apply_keys("D")  # occluding contours alone
    size = (480, 360)
    image = orvex.render(mesh, opts, view, size).astype(int).sum(axis=2)
    contour = orvex.extract_lines(mesh, opts, view, size)["occluding_contours"]
    assert len(contour.visible) > 100 and len(contour.hidden) > 20

    def darkness(segments):
        mid = segments.image.mean(axis=1)
        x, y = np.floor(mid[:, 0]).astype(int), np.floor(mid[:, 1]).astype(int)
        near = [image[y + dy, x + dx] for dy in (-1, 0, 1) for dx in (-1, 0, 1)]
        return np.min(near, axis=0)

    assert np.mean(darkness(contour.visible) < 3 * 128) > 0.95
    assert np.mean(darkness(contour.hidden) == 3 * 255) > 0.9


# ---- rendering


RENDER_CASES = [
    ("sphere", "", (200, 150)),
    ("sphere", "n1", (200, 150)),  # direction fields sample the feature size each frame
    ("torus", "lc^R", (240, 180)),
    ("torus", "uhA/", (240, 180)),
    ("bunny", "hS", (160, 120)),
]


def test_render_gives_orvex_renders_pixels(tmp_path):
    """In one process, one case after another, as orvex-render gives each
    in a process of its own."""
    files = {"sphere": support.write_ply(tmp_path / "sphere.ply", *support.sphere(24, 48)),
             "torus": support.write_ply(tmp_path / "torus.ply", *support.torus(1.0, 0.4, 64, 32)),
             "bunny": support.BUNNY}
    for name, keys, (w, h) in RENDER_CASES:
        path = str(files[name])
        png = tmp_path / ("%s-%s.png" % (name, len(keys)))
        support.orvex_render("--keys", keys, "--size", "%dx%d" % (w, h), path, "-o", str(png))
        expected = support.read_png(png)
        mesh = orvex.read(path)
        opts = orvex.DrawOptions()
        opts.apply_keys(keys, mesh)
        image = orvex.render(mesh, opts, None, (w, h))
        assert image.shape == (h, w, 3) and image.dtype == np.uint8
        np.testing.assert_array_equal(orvex.render(mesh, opts, None, (w, h)), image)
        assert np.count_nonzero(image != 255) > 100, (name, keys)
        np.testing.assert_array_equal(image, expected, err_msg="%s %r" % (name, keys))
        mine = tmp_path / "mine.png"
        orvex.render_to_file(mesh, mine, opts, None, (w, h))
        np.testing.assert_array_equal(support.read_png(mine), expected)
        # What a notebook shows: the same pixels.
        (tmp_path / "repr.png").write_bytes(image._repr_png_())
        np.testing.assert_array_equal(support.read_png(str(tmp_path / "repr.png")), expected)
    # An array that is no longer a picture is left to show as an array.
    assert isinstance(image, np.ndarray) and isinstance(image, orvex.Image)
    assert image[:, :, 0]._repr_png_() is None and image.astype(float)._repr_png_() is None
    assert image[:0]._repr_png_() is None


def test_render_to_file_writes_orvex_renders_vector_files(tmp_path, sphere_file):
    support.orvex_render("--keys", "c", "--size", "300x200", str(sphere_file), "-o",
                         str(tmp_path / "theirs.svg"))
    support.orvex_render("--keys", "c", "--size", "300x200", "--plot", str(sphere_file), "-o",
                         str(tmp_path / "plot.svg"))
    mesh = orvex.read(sphere_file)
    opts = orvex.DrawOptions()
    opts.apply_keys("c")
    mine = [tmp_path / "mine.svg", tmp_path / "mine.png", tmp_path / "mine.pdf"]
    assert orvex.render_to_file(mesh, mine, opts, size=(300, 200)) == []
    assert mine[0].read_bytes() == (tmp_path / "theirs.svg").read_bytes()
    assert mine[2].read_bytes().startswith(b"%PDF")
    orvex.render_to_file(mesh, tmp_path / "mine-plot.svg", opts, size=(300, 200), plot=True)
    assert (tmp_path / "mine-plot.svg").read_bytes() == (tmp_path / "plot.svg").read_bytes()
    with pytest.raises(ValueError, match="for .svg and .pdf"):
        orvex.render_to_file(mesh, tmp_path / "x.png", opts, plot=True)
    with pytest.raises(ValueError, match="must end in"):
        orvex.render_to_file(mesh, tmp_path / "x.jpg", opts)
    with pytest.raises(OSError, match="cannot write"):
        orvex.render_to_file(mesh, tmp_path / "no" / "x.svg", opts)
    with pytest.raises(ValueError, match="sides 1 to"):
        orvex.render(mesh, opts, None, (0, 10))


def test_render_to_file_writes_the_dual_viewport_as_orvex_render_does(tmp_path, sphere_file):
    support.orvex_render("--keys", "c/", "--size", "300x200", str(sphere_file), "-o",
                         str(tmp_path / "theirs.svg"))
    mesh = orvex.read(sphere_file)
    opts = orvex.DrawOptions()
    opts.apply_keys("c/")
    mine = [tmp_path / "mine.svg", tmp_path / "mine.pdf"]
    assert orvex.render_to_file(mesh, mine, opts, size=(300, 200)) == []
    assert mine[0].read_bytes() == (tmp_path / "theirs.svg").read_bytes()
    for label in (b"main view", b"second view"):
        assert b'inkscape:label="' + label + b'"' in mine[0].read_bytes()
        assert b"/Title (" + label + b")" in mine[1].read_bytes()
    with pytest.raises(ValueError, match="dual viewport has no plotter drawing"):
        orvex.render_to_file(mesh, tmp_path / "x.svg", opts, plot=True)


def plotted_paths(svg):
    """Each path of a plotter drawing as (stroke, width, length); a closed
    one counts its closing edge."""
    paths = []
    for stroke, width, d in re.findall(
            r'<path stroke="([^"]*)" stroke-width="([^"]*)"[^>]* d="([^"]*)"', svg):
        xy = np.array(re.findall(r"[ML]([-\d.]+) ([-\d.]+)", d), dtype=float)
        if d.endswith("Z"):
            xy = np.vstack([xy, xy[:1]])
        paths.append((stroke, float(width), float(np.hypot(*np.diff(xy, axis=0).T).sum())))
    return paths


def test_a_plot_leaves_out_the_paths_shorter_than_the_pen(tmp_path):
    # The bunny's highlights and ridges at a small size break into many bits.
    args = ("--keys", "hcEA^R", "--size", "300x200", "--plot", support.BUNNY)
    support.orvex_render(*args, "--keep-short-paths", "-o", str(tmp_path / "kept.svg"))
    kept = plotted_paths((tmp_path / "kept.svg").read_text())
    dots = [p for p in kept if p[2] < p[1]]
    assert 0 < len(dots) < len(kept)
    stderr = support.orvex_render(*args, "-o", str(tmp_path / "dropped.svg"))
    note = "%d paths shorter than the pen's width, which it would draw as dots, left out" % len(
        dots)
    assert note in stderr
    dropped = plotted_paths((tmp_path / "dropped.svg").read_text())
    # The same pens and lengths less the dots, in another order.
    assert sorted((s, w) for s, w, _ in dropped) == sorted((s, w) for s, w, n in kept if n >= w)
    np.testing.assert_allclose(sorted(n for *_, n in dropped),
                               sorted(n for _, w, n in kept if n >= w), atol=0.01)

    mesh = orvex.read(support.BUNNY)
    opts = orvex.DrawOptions()
    opts.apply_keys("hcEA^R", mesh)
    with pytest.warns(UserWarning, match=re.escape(note)):
        orvex.render_to_file(mesh, tmp_path / "mine.svg", opts, size=(300, 200), plot=True)
    assert (tmp_path / "mine.svg").read_bytes() == (tmp_path / "dropped.svg").read_bytes()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        orvex.render_to_file(mesh, tmp_path / "mine-kept.svg", opts, size=(300, 200), plot=True,
                             keep_short_paths=True)
    assert (tmp_path / "mine-kept.svg").read_bytes() == (tmp_path / "kept.svg").read_bytes()


def test_render_to_file_takes_the_path_second_and_the_older_order_still(tmp_path, sphere_file):
    mesh = orvex.read(sphere_file)
    opts = orvex.DrawOptions(draw_ridges=True)
    view = orvex.orbit(mesh, 3)[1]
    orvex.render_to_file(mesh, tmp_path / "old.svg", opts, view, (120, 90))
    expected = (tmp_path / "old.svg").read_bytes()
    calls = [lambda p: orvex.render_to_file(mesh, p, opts, view, (120, 90)),
             lambda p: orvex.render_to_file(mesh, str(p), options=opts, view=view.matrix,
                                            size=(120, 90)),
             lambda p: orvex.render_to_file(mesh, path=p, view=view, options=opts,
                                            size=(120, 90)),
             lambda p: orvex.render_to_file(mesh, opts, view, (120, 90), p),
             lambda p: orvex.render_to_file(mesh, opts, view, (120, 90), [p])]
    for k, call in enumerate(calls):
        path = tmp_path / ("%d.svg" % k)
        assert call(path) == []
        assert path.read_bytes() == expected, k
    orvex.render_to_file(mesh, tmp_path / "plain.png")
    assert support.read_png(tmp_path / "plain.png").shape == (700, 820, 3)
    orvex.render_to_file(mesh, None, None, None, tmp_path / "older.png")
    assert (tmp_path / "older.png").read_bytes() == (tmp_path / "plain.png").read_bytes()
    with pytest.raises(TypeError, match="no path given"):
        orvex.render_to_file(mesh, opts)


def test_render_to_file_writes_into_a_file_object(tmp_path, sphere_file):
    import io
    mesh = orvex.read(sphere_file)
    opts = orvex.DrawOptions(draw_ridges=True)
    for fmt in ("svg", "pdf", "png"):
        orvex.render_to_file(mesh, tmp_path / ("a." + fmt), opts, size=(120, 90))
        stream = io.BytesIO()
        assert orvex.render_to_file(mesh, stream, opts, size=(120, 90), format=fmt) == []
        if fmt != "pdf":  # a PDF holds the time it was made
            assert stream.getvalue() == (tmp_path / ("a." + fmt)).read_bytes(), fmt
        else:
            assert stream.getvalue().startswith(b"%PDF")
    with open(tmp_path / "b.svg", "wb") as f:
        orvex.render_to_file(mesh, f, opts, size=(120, 90), format="svg")
    assert (tmp_path / "b.svg").read_bytes() == (tmp_path / "a.svg").read_bytes()
    with pytest.raises(ValueError, match="needs format="):
        orvex.render_to_file(mesh, io.BytesIO(), opts)
    with pytest.raises(ValueError, match="format is for a file object"):
        orvex.render_to_file(mesh, tmp_path / "c.svg", opts, format="svg")
    # A note names the object rather than a file the caller never saw.
    with pytest.warns(UserWarning, match="the file object holds no line"):
        orvex.render_to_file(mesh, io.BytesIO(), orvex.DrawOptions(
            draw_occluding_contours=False, draw_suggestive_contours=False), size=(60, 40),
            format="svg")


def test_render_to_file_streams_into_a_fifo_and_a_failed_stream_raises(tmp_path, sphere_file):
    import threading
    mesh = orvex.read(sphere_file)
    opts = orvex.DrawOptions(draw_ridges=True)
    for fmt, head, tail in (("svg", b"<?xml", b"</svg>\n"), ("pdf", b"%PDF-", b"%%EOF\n")):
        fifo = tmp_path / ("f." + fmt)
        os.mkfifo(fifo)
        # A writer of the test's own, held through the call, so that the
        # reader sees the end of the file after it, even if the FIFO was
        # never opened.
        read_fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        held = os.open(fifo, os.O_WRONLY)
        os.set_blocking(read_fd, True)
        chunks = []
        reader = threading.Thread(target=lambda: chunks.extend(iter(
            lambda: os.read(read_fd, 4096), b"")))
        reader.start()
        try:
            orvex.render_to_file(mesh, fifo, opts, size=(120, 90))
        finally:
            os.close(held)
            reader.join()
            os.close(read_fd)
        got = b"".join(chunks)
        assert got.startswith(head) and got.endswith(tail), fmt
        if fmt == "svg":
            orvex.render_to_file(mesh, tmp_path / "regular.svg", opts, size=(120, 90))
            assert got == (tmp_path / "regular.svg").read_bytes()
        assert stat.S_ISFIFO(os.lstat(fifo).st_mode), fmt
    # A pipe whose reader is gone, and a full device, through links that stay.
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        for name, device, why in (("closed.svg", "/proc/self/fd/%d" % write_end, "Broken pipe"),
                                  ("full.pdf", "/dev/full", "No space left on device")):
            link = tmp_path / name
            os.symlink(device, link)
            with pytest.raises(OSError, match="cannot write .*" + why):
                orvex.render_to_file(mesh, link, opts, size=(120, 90))
            assert os.path.islink(link) and os.readlink(link) == device
    finally:
        os.close(write_end)


def test_page_mm_takes_sides_from_1_to_10000_mm(tmp_path, sphere_file):
    mesh = orvex.read(sphere_file)
    for page, ok in (((1, 1), True), ((10000, 30), True), ((0.5, 10), False),
                     ((1e-300, 1e-300), False), ((10, 10001), False), ((0, 0), False)):
        path = tmp_path / "page.pdf"
        if ok:
            orvex.render_to_file(mesh, path, size=(60, 40), page_mm=page)
            assert path.read_bytes().startswith(b"%PDF"), page
        else:
            with pytest.raises(ValueError, match="page_mm: .* 1 to 10000"):
                orvex.render_to_file(mesh, path, size=(60, 40), page_mm=page)


def test_render_to_file_judges_a_job_as_orvex_render_does(tmp_path, sphere_file):
    mesh = orvex.read(sphere_file)
    opts = orvex.DrawOptions()
    # What orvex-render refuses, Python refuses in its words ("--size" without
    # the option's dashes).
    for args, size, name in [(("--size", "0x10"), (0, 10), "a.png"),
                             (("--size", "1048577x5"), (1048577, 5), "a.svg"),
                             ((), None, "a.jpg"), ((), None, "A.PNG"), ((), None, "png")]:
        run = subprocess.run([support.program("ORVEX_RENDER"), *args, str(sphere_file), "-o",
                              str(tmp_path / name)], capture_output=True, text=True)
        assert run.returncode == 2 and run.stderr.count("\n") == 1, run.stderr
        message = run.stderr.strip().split(": ", 1)[1]
        with pytest.raises(ValueError) as e:
            orvex.render_to_file(mesh, tmp_path / name, opts, size=size)
        assert str(e.value) == message.removeprefix("--"), args
        assert not (tmp_path / name).exists()
    # A side beyond what the OpenGL holds is drawn clamped, with orvex-render's note.
    run = subprocess.run([support.program("ORVEX_RENDER"), "--size", "20000x6", str(sphere_file),
                          "-o", str(tmp_path / "theirs.png")], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    notes = [line.split(": note: ", 1)[1] for line in run.stderr.splitlines()
             if ": note: " in line]
    assert len(notes) == 1 and "a drawing of 20000x6 is beyond" in notes[0], run.stderr
    theirs = support.read_png(tmp_path / "theirs.png")
    assert theirs.shape[0] == 6 and theirs.shape[1] < 20000
    with pytest.warns(UserWarning) as warned:
        assert orvex.render_to_file(mesh, tmp_path / "mine.png", opts, size=(20000, 6)) == notes
    assert [str(w.message) for w in warned] == notes
    np.testing.assert_array_equal(support.read_png(tmp_path / "mine.png"), theirs)
    with pytest.warns(UserWarning) as warned:
        image = orvex.render(mesh, opts, None, (20000, 6))
    assert [str(w.message) for w in warned] == notes
    np.testing.assert_array_equal(image, theirs)
    # orvex-batch refuses a row's size by the same rule, before any worker.
    from orvex.batch import parse_row
    assert parse_row(2, {"mesh": "a.ply", "size": "20000x6"}, str(tmp_path), "out").size == (
        20000, 6)
    for size in ("0x6", "1048577x6", "%dx6" % 2**70):
        with pytest.raises(ValueError, match="size %s: expected WxH with sides 1 to 1048576"
                           % size):
            parse_row(2, {"mesh": "a.ply", "size": size}, str(tmp_path), "out")


# ---- errors


def test_a_broken_file_raises_with_the_readers_message(tmp_path):
    broken = os.path.join(support.SOURCE_DIR, "tests", "corpus", "ply-huge-count.ply")
    run = subprocess.run([support.program("ORVEX_RENDER"), broken, "-o",
                          str(tmp_path / "x.png")], capture_output=True, text=True)
    # The line that names the file, without the progress that orvex-render prints.
    reader_line = re.sub(r"^Reading .*?\.\.\. ", "", run.stderr.splitlines()[0])
    assert "2147483647 vertices" in reader_line
    with pytest.raises(ValueError) as e:
        orvex.read(broken)
    assert reader_line in str(e.value) and "Error reading file" in str(e.value)
    with pytest.raises(FileNotFoundError, match=r"Can't open \[.*missing.ply\]"):
        orvex.read(tmp_path / "missing.ply")
    with pytest.raises(IsADirectoryError):
        orvex.read(tmp_path)
    (tmp_path / "junk.off").write_bytes(b"OFF\n3 1 0\n0 0 0\n1 0 0\n")
    with pytest.raises(ValueError, match="junk.off"):
        orvex.read(tmp_path / "junk.off")
    with pytest.raises(ValueError, match="empty mesh"):
        orvex.Mesh(np.zeros((0, 3))).write(str(tmp_path / "e.ply"))
    with pytest.raises(OSError):
        orvex.Mesh(*support.sphere(4, 8)).write(str(tmp_path / "no" / "e.ply"))


def test_failures_need_no_standard_error(tmp_path):
    # Standard error is a full device: nothing written there can come back,
    # yet every exception carries the reader's own message.
    code = textwrap.dedent("""
        import os, sys
        os.dup2(os.open("/dev/full", os.O_WRONLY), 2)
        import orvex
        for path in sys.argv[1:]:
            try:
                orvex.read(path)
                print("read", path)
            except (OSError, ValueError) as e:
                print(type(e).__name__, str(e))
    """)
    broken = os.path.join(support.SOURCE_DIR, "tests", "corpus", "vivid-negative-count.vivid")
    missing = str(tmp_path / "missing.ply")
    run = subprocess.run([sys.executable, "-c", code, broken, missing, str(tmp_path)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.splitlines() == [
        "ValueError VIVID file [%s] has the negative vertex count -5; Error reading file [%s]"
        % (broken, broken),
        "FileNotFoundError [Errno 2] Can't open [%s]: No such file or directory; "
        "Error reading file [%s]: '%s'" % (missing, missing, missing),
        "IsADirectoryError [Errno 21] Can't read [%s]: Is a directory; "
        "Error reading file [%s]: '%s'" % (tmp_path, tmp_path, tmp_path),
    ]


def test_a_note_of_the_library_arrives_as_a_warning(tmp_path, capfd):
    # Stored normals of length 2: the reader mends them and says so.
    path = tmp_path / "long-normals.ply"
    path.write_text("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                    "property float y\nproperty float z\nproperty float nx\nproperty float ny\n"
                    "property float nz\nelement face 1\nproperty list uchar int vertex_indices\n"
                    "end_header\n0 0 0 0 0 2\n1 0 0 0 0 2\n0 1 0 0 0 2\n3 0 1 2\n")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        mesh = orvex.read(path, prepare=False)
    assert [str(w.message) for w in caught] == ["Normalised 3 stored normals in [%s]" % path]
    assert caught[0].category is UserWarning and caught[0].filename == __file__
    np.testing.assert_allclose(mesh.normals, [[0, 0, 1]] * 3)
    # The note went to the warning alone, not to standard error.
    assert capfd.readouterr().err == ""
    # A warnings filter that makes it an error raises it from the read.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="Normalised 3 stored normals"):
            orvex.read(path, prepare=False)


def test_a_blank_drawing_says_why_as_a_warning(tmp_path, sphere_file, capfd):
    # Two triangles with vertices of their own: no line, and the white mesh
    # on white shows nothing. Grey shows; a sphere has its lines.
    apart = orvex.Mesh(np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 0, 0], [1, 1, 0.2],
                                 [0, 1, 0]], np.float32), np.array([[0, 1, 2], [3, 4, 5]], np.int32))
    sphere = orvex.read(sphere_file)
    blank = "; the drawing is blank, a white mesh on white"
    unwelded = ("no line found: no two faces share an edge (every face has vertices of its own)"
                + blank)
    none = "no line found: none of the chosen line kinds has a line in this view" + blank
    off = orvex.DrawOptions(draw_occluding_contours=False, draw_suggestive_contours=False)
    calls = {
        "render": lambda mesh, opts: orvex.render(mesh, opts, size=(60, 40)),
        "render_to_file": lambda mesh, opts: orvex.render_to_file(
            mesh, tmp_path / "a.png", opts, size=(60, 40)),
        "extract_lines": lambda mesh, opts: orvex.extract_lines(mesh, opts, size=(60, 40)),
    }
    for name, call in calls.items():
        for mesh, opts, said in [(apart, None, [unwelded]), (sphere, off, [none]),
                                 (apart, orvex.DrawOptions(mesh_style=1), []),
                                 (sphere, None, [])]:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                call(mesh, opts)
            assert [str(w.message) for w in caught] == said, name
            assert all(w.category is UserWarning for w in caught)
    assert "no line found" not in capfd.readouterr().err


# ---- the package


def test_the_readmes_first_python_example_draws_lines(tmp_path, monkeypatch):
    with open(os.path.join(support.SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    code = re.search(r"## Python\n.*?```python\n(.*?)```", readme, re.S).group(1)
    assert 'orvex.read("bunny.obj")' in code
    monkeypatch.chdir(tmp_path)
    scope = {}
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no note that a picture shows nothing
        exec(code.replace('"bunny.obj"', repr(support.BUNNY)), scope)
    dark = scope["image"].astype(int).sum(axis=2) < 3 * 100
    assert np.count_nonzero(dark) > 2000
    assert np.count_nonzero(support.read_png(tmp_path / "bunny.png").sum(axis=2) < 300) > 2000
    for k in range(8):
        assert (tmp_path / ("%d.svg" % k)).read_text().count("<path") > 10, k
    # The module's docstring opens with the same kind of example.
    assert '"^R"' in orvex.__doc__ and "dDh" not in orvex.__doc__


def test_the_stubs_name_every_public_name():
    import ast
    import types
    folder = os.path.dirname(orvex.__file__)
    assert os.path.exists(os.path.join(folder, "py.typed"))
    with open(os.path.join(folder, "__init__.pyi"), encoding="utf-8") as f:
        tree = ast.parse(f.read())
    stubbed = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            stubbed.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            stubbed.add(node.target.id)
        elif isinstance(node, ast.Assign):
            stubbed.update(t.id for t in node.targets)
    public = {name for name in dir(orvex) if not name.startswith("_")
              and not isinstance(getattr(orvex, name), types.ModuleType)}
    assert public - stubbed == set()
    assert set(orvex.__all__) <= stubbed
    # The drawing classes' public members too.
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    for name in ("View", "DrawOptions", "Segments", "LineSet"):
        node = classes[name]
        members = {m.name for m in node.body if isinstance(m, ast.FunctionDef)}
        members |= {m.target.id for m in node.body if isinstance(m, ast.AnnAssign)}
        public = {m for m in dir(getattr(orvex, name)) if not m.startswith("_")}
        assert public - members == set(), name


def test_read_mends_an_inside_out_file_unless_told_not_to(tmp_path):
    verts, faces = support.sphere(12, 24)
    inside_out = np.ascontiguousarray(faces[:, [0, 2, 1]])
    path = support.write_ply(tmp_path / "inside_out.ply", verts, inside_out)
    n = len(faces)
    with pytest.warns(UserWarning, match=f"Flipped {n} of {n} faces"):
        mended = orvex.read(path)
    np.testing.assert_array_equal(mended.faces, faces)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        kept = orvex.read(path, mend_mesh=False)
    np.testing.assert_array_equal(kept.faces, inside_out)
