"""orvex.Mesh at its edges: an instance never initialised, paths that are
not plain text, arrays of the wrong kind, faces edited in place, positions
edited in place, computations asked for again, and pickling."""
import copy
import os
import pickle

import numpy as np
import pytest

import orvex
import support

SIZE = (160, 120)


@pytest.fixture
def torus():
    return orvex.Mesh(*support.torus(1.0, 0.4, 24, 12))


# ---- an instance whose __init__ never ran

UNINITIALISED_USES = {
    "repr": repr,
    "vertices": lambda m: m.vertices,
    "faces setter": lambda m: setattr(m, "faces", [[0, 1, 2]]),
    "prepare": lambda m: m.prepare(),
    "compute_normals": lambda m: m.compute_normals(),
    "write": lambda m: m.write(os.devnull + ".ply"),
    "copy": lambda m: m.copy(),
    "pickle": pickle.dumps,
    "bounding_sphere": lambda m: m.bounding_sphere(),
    "render": lambda m: orvex.render(m, size=SIZE),
    "default_view": orvex.default_view,
    "extract_lines": lambda m: orvex.extract_lines(m, size=SIZE),
}


@pytest.mark.parametrize("use", UNINITIALISED_USES.values(), ids=UNINITIALISED_USES.keys())
def test_a_mesh_never_initialised_is_refused(use):
    mesh = orvex.Mesh.__new__(orvex.Mesh)
    with pytest.raises(TypeError, match="never initialised"):
        use(mesh)


def test_a_subclass_made_by_new_alone_is_refused_too():
    class Sub(orvex.Mesh):
        pass

    with pytest.raises(TypeError, match="never initialised"):
        Sub.__new__(Sub).vertices


# ---- paths

def path_uses(tmp_path, mesh):
    view = orvex.default_view(mesh)
    return {
        "read": lambda p: orvex.read(p),
        "write": mesh.write,
        "View.read": orvex.View.read,
        "View.write": view.write,
        "render_to_file": lambda p: orvex.render_to_file(mesh, size=SIZE, path=p),
        "initial_view": lambda p: orvex.initial_view(mesh, view_file=p),
    }


@pytest.mark.parametrize("use", ["read", "write", "View.read", "View.write", "render_to_file",
                                 "initial_view"])
@pytest.mark.parametrize("kind", [str, os.fsencode])
def test_a_nul_byte_in_a_path_is_refused(tmp_path, torus, use, kind):
    (tmp_path / "x.ply").write_bytes(b"")  # were the path cut at the NUL, this would be read
    path = kind(str(tmp_path / "x.ply")) + kind("\0.png")
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(ValueError, match="null byte"):
        path_uses(tmp_path, torus)[use](path)
    assert sorted(os.listdir(tmp_path)) == before


class FsPath:
    """An os.PathLike that names its file by bytes."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("wrap", [bytes, FsPath, lambda b: os.fsdecode(b)],
                         ids=["bytes", "pathlike", "fsdecoded str"])
def test_paths_that_are_not_utf8_name_their_files(tmp_path, torus, wrap):
    base = os.fsencode(str(tmp_path)) + b"/\xff\xfe"
    torus.write(wrap(base + b".ply"))
    assert os.path.exists(base + b".ply")
    back = orvex.read(wrap(base + b".ply"), prepare=False)
    np.testing.assert_array_equal(back.faces, torus.faces)
    assert back.path == os.fsdecode(base + b".ply")
    assert os.fsdecode(base + b".ply") in repr(back)
    orvex.render_to_file(torus, size=SIZE, path=wrap(base + b".png"))
    assert os.path.getsize(base + b".png") > 0
    view = orvex.default_view(torus)
    view.write(wrap(base + b".xf"))
    assert orvex.View.read(wrap(base + b".xf")) == orvex.initial_view(torus, view_file=wrap(
        base + b".xf"))
    missing = os.fsencode(str(tmp_path)) + b"/\xffmissing.ply"
    with pytest.raises(OSError) as raised:
        orvex.read(wrap(missing))
    assert raised.value.filename == os.fsdecode(missing)


FAILING_PATHS = {
    "read": (lambda m, p: orvex.read(p), b"missing.ply", FileNotFoundError),
    "write": (lambda m, p: m.write(p), b"no/dir.ply", OSError),
    "View.read": (lambda m, p: orvex.View.read(p), b"missing.xf", FileNotFoundError),
    "View.read not a view": (lambda m, p: orvex.View.read(p), b"empty.xf", ValueError),
    "View.write": (lambda m, p: orvex.default_view(m).write(p), b"no/dir.xf", OSError),
    "render_to_file": (lambda m, p: orvex.render_to_file(m, size=SIZE, path=p), b"no/d.png",
                       OSError),
    "render_to_file format": (lambda m, p: orvex.render_to_file(m, size=SIZE, path=p),
                              b"d.xyz", ValueError),
}


@pytest.mark.parametrize("use,name,error", FAILING_PATHS.values(), ids=FAILING_PATHS.keys())
def test_failures_name_paths_that_are_not_utf8(tmp_path, torus, use, name, error):
    (tmp_path / "\udcffempty.xf").write_bytes(b"")
    path = os.fsencode(str(tmp_path)) + b"/\xff" + name
    with pytest.raises(error) as raised:
        use(torus, path)
    assert os.fsdecode(path) in str(raised.value) or raised.value.filename == os.fsdecode(path)


def test_a_path_of_another_type_is_a_type_error(torus):
    with pytest.raises(TypeError):
        torus.write(3)
    with pytest.raises(TypeError):
        orvex.read(None)


# ---- arrays

NOT_INTEGERS = {
    "float": np.array([[0.7, 1, 2]]),
    "bool": np.array([[True, False, True]]),
    "complex": np.array([[0, 1, 2]], dtype=complex),
    "object": np.array([[0, 1, 2]], dtype=object),
    "list of floats": [[0.0, 1.0, 2.0]],
}


@pytest.mark.parametrize("faces", NOT_INTEGERS.values(), ids=NOT_INTEGERS.keys())
def test_faces_must_be_integers(torus, faces):
    before = torus.faces.copy()
    with pytest.raises(TypeError, match="faces: expected an array of integers"):
        torus.faces = faces
    np.testing.assert_array_equal(torus.faces, before)
    with pytest.raises(TypeError, match="faces: expected an array of integers"):
        orvex.Mesh(torus.vertices, faces)


@pytest.mark.parametrize("dtype", [np.int16, np.uint8, np.int64])
def test_faces_of_any_integer_type_are_taken(torus, dtype):
    faces = torus.faces.astype(dtype) if dtype != np.uint8 else np.array([[0, 1, 2]], dtype)
    torus.faces = faces
    np.testing.assert_array_equal(torus.faces, faces)


NOT_REAL = {
    "bool": lambda n, c: np.ones((n, c), bool),
    "complex": lambda n, c: np.ones((n, c), complex),
    "object": lambda n, c: np.ones((n, c), object),
    "str": lambda n, c: np.full((n, c), "1"),
}


@pytest.mark.parametrize("make", NOT_REAL.values(), ids=NOT_REAL.keys())
@pytest.mark.parametrize("name,cols", [("vertices", 3), ("normals", 3), ("colors", 3),
                                       ("confidences", 0), ("k1", 0), ("curv_deriv", 4)])
def test_values_must_be_real(torus, make, name, cols):
    n = len(torus.vertices)
    value = make(n, cols) if cols else make(n, 1).reshape(-1)
    with pytest.raises(TypeError, match=name + ": expected an array of real numbers"):
        setattr(torus, name, value)
    if name == "vertices":
        with pytest.raises(TypeError, match="vertices: expected an array of real numbers"):
            orvex.Mesh(value, torus.faces)


def test_integer_positions_are_real_values():
    verts, faces = support.sphere(6, 12)
    mesh = orvex.Mesh((verts * 100).astype(np.int32), faces)
    np.testing.assert_array_equal(mesh.vertices, (verts * 100).astype(np.int32))


def test_faces_are_read_only_and_cannot_break_the_mesh(tmp_path, torus):
    faces = torus.faces
    assert not faces.flags.writeable
    with pytest.raises(ValueError, match="read-only"):
        torus.faces[0, 0] = 10**9
    with pytest.raises(ValueError, match="read-only"):
        faces[0, 0] = -5
    with pytest.raises(ValueError):
        faces.setflags(write=True)
    torus.clear_derived("connectivity")
    assert orvex.render(torus, size=SIZE).any()
    torus.write(str(tmp_path / "t.ply"))
    # The file holds triangle strips; reading unpacks them.
    back = orvex.read(tmp_path / "t.ply").faces
    assert back.min() >= 0 and back.max() < len(torus.vertices)
    assert len(back) == len(torus.faces)
    # The way to change faces: assign a new array, whose indices are checked.
    edited = faces.copy()
    edited[0] = (0, 1, 2)
    torus.faces = edited
    np.testing.assert_array_equal(torus.faces[0], (0, 1, 2))
    edited[0, 0] = -5
    with pytest.raises(ValueError, match="faces: index -5"):
        torus.faces = edited


# ---- positions edited in place


@pytest.mark.parametrize("edit", [lambda v: v.__imul__(2), lambda v: v.__iadd__((0.3, -0.2, 0))],
                         ids=["scaled", "moved"])
def test_clear_derived_geometry_frames_the_edited_mesh(tmp_path, sphere_file, edit):
    mesh = orvex.read(sphere_file)
    orvex.render(mesh, size=SIZE)
    edit(mesh.vertices[:])
    mesh.clear_derived("geometry")
    mesh.write(str(tmp_path / "edited.ply"))
    from_file = orvex.read(tmp_path / "edited.ply")
    assert mesh.bounding_sphere()[1] == pytest.approx(from_file.bounding_sphere()[1])
    np.testing.assert_array_equal(orvex.render(mesh, size=SIZE),
                                  orvex.render(from_file, size=SIZE))


@pytest.fixture
def sphere_file(tmp_path):
    verts, faces = support.sphere(16, 32)
    # Off centre and squashed, so that a stale framing shows.
    return support.write_ply(tmp_path / "sphere.ply", verts * (1.0, 0.6, 0.8) + (0.5, 0, 0),
                             faces)


# ---- computations asked for again


def test_compute_recomputes_and_ensure_fills_in(torus):
    fresh = orvex.Mesh(torus.vertices, torus.faces)
    fresh.prepare()
    torus.prepare()
    n = len(torus.vertices)
    torus.normals = np.tile(np.float32((0, 0, 1)), (n, 1))
    torus.ensure_normals()
    np.testing.assert_array_equal(torus.normals[0], (0, 0, 1))
    torus.ensure_curvatures()  # from the assigned normals
    torus.compute_normals()
    np.testing.assert_array_equal(torus.normals, fresh.normals)
    assert len(torus.k1) == 0  # computed from the old normals, so emptied
    torus.k1 = np.zeros(n)
    torus.ensure_curvatures()
    assert not torus.k1.any()
    torus.compute_curvatures()
    for name in ("k1", "k2", "dir1", "dir2"):
        np.testing.assert_array_equal(getattr(torus, name), getattr(fresh, name), err_msg=name)
    torus.curv_deriv = np.zeros((n, 4))
    torus.compute_curv_derivs()
    np.testing.assert_array_equal(torus.curv_deriv, fresh.curv_deriv)
    torus.compute_point_areas()
    np.testing.assert_array_equal(torus.point_areas, fresh.point_areas)


# ---- pickling


def test_a_mesh_pickles_and_draws_the_same(tmp_path):
    mesh = orvex.read(support.BUNNY)
    mesh.smooth()  # moves the positions, keeps the framing, widens the next smoothing
    mesh.colors = np.random.default_rng(3).random((len(mesh.vertices), 3))
    for back in (pickle.loads(pickle.dumps(mesh)), copy.deepcopy(mesh)):
        assert repr(back) == repr(mesh) and back.path == mesh.path
        for name in ("vertices", "faces", "normals", "colors", "k1", "k2", "dir1", "dir2",
                     "curv_deriv"):
            np.testing.assert_array_equal(getattr(back, name), getattr(mesh, name), err_msg=name)
        assert back.smoothing_sigma == mesh.smoothing_sigma
        assert back.feature_scale == mesh.feature_scale
        np.testing.assert_array_equal(back.bounding_sphere()[0], mesh.bounding_sphere()[0])
        opts = orvex.DrawOptions(draw_ridges=1)
        np.testing.assert_array_equal(orvex.render(back, opts, size=SIZE),
                                      orvex.render(mesh, opts, size=SIZE))
    cloud = orvex.Mesh(np.random.default_rng(4).random((50, 3)))
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(cloud)).vertices, cloud.vertices)
