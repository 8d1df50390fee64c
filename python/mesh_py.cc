// orvex.Mesh and orvex.read. Sections:
//   [arrays]   the Polyx arrays as NumPy views, retiring, assignment
//   [errors]   the library's failures as Python exceptions
//   [ops]      the operations, with the recomputation the drawing needs
//   [binding]  the class and the module functions
#include "python/mesh_py.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mesh/geometry/subdivision.h"
#include "mesh/io/mesh_reader.h"
#include "mesh/io/mesh_writer.h"
#include "mesh/structure/orientation.h"
#include "python/messages_py.h"

using namespace polyx;
using namespace orvex;

namespace {

// ---------------------------------------------------------------- [arrays]

// The scalar type and the columns (0: a 1-D array) of an array element.
template <class S, int N>
struct Rows {
  using scalar = S;
  // Zero means one scalar per element, which view_of and rows_of turn into a 1-D array. With N
  // columns both use two dimensions, N values to a row.
  static constexpr int cols = N;
};
// Declared without a definition, so an array whose element type has no specialization below fails
// to compile in view_of and assign_array instead of getting a guessed layout.
template <class T>
struct Element;
template <>
struct Element<vec> : Rows<float, 3> {};
template <>
struct Element<Face> : Rows<int, 3> {};
template <>
struct Element<Color> : Rows<float, 3> {};
template <>
struct Element<float> : Rows<float, 0> {};
template <>
struct Element<std::array<float, 4>> : Rows<float, 4> {};

// The views read the vectors' memory as rows of plain scalars.
static_assert(sizeof(vec) == 3 * sizeof(float) && std::is_standard_layout<vec>::value);
static_assert(sizeof(Face) == 3 * sizeof(int) && std::is_standard_layout<Face>::value);
static_assert(sizeof(Color) == 3 * sizeof(float) && std::is_standard_layout<Color>::value);
static_assert(sizeof(std::array<float, 4>) == 4 * sizeof(float));

// Calls f with the vector of array a.
template <class F>
void with_array(Polyx &m, MeshArray a, F &&f) {
  // The vectors hold different element types, so f must be generic (a lambda taking auto &) and is
  // compiled once for each type. MeshArray::count is the bound for loops over the arrays, not an
  // array, and calls nothing. A new MeshArray value needs a case here, or its property would show
  // an empty default array and its views would not be retired.
  switch (a) {
    case MeshArray::vertices: f(m.vertices); break;
    case MeshArray::faces: f(m.faces); break;
    case MeshArray::normals: f(m.normals); break;
    case MeshArray::colors: f(m.colors); break;
    case MeshArray::confidences: f(m.confidences); break;
    case MeshArray::k1: f(m.k1); break;
    case MeshArray::k2: f(m.k2); break;
    case MeshArray::dir1: f(m.dir1); break;
    case MeshArray::dir2: f(m.dir2); break;
    case MeshArray::curv_deriv: f(m.curv_deriv); break;
    case MeshArray::point_areas: f(m.point_areas); break;
    case MeshArray::corner_areas: f(m.corner_areas); break;
    case MeshArray::count: break;
  }
}

// Wraps a vector's memory as a NumPy array whose base is `owner`, which keeps the owner alive as
// long as the array. With a null owner pybind11 copies the data, which is what mesh_state relies
// on.
template <class T>
py::array view_of(py::handle owner, std::vector<T> &v) {
  using E = Element<T>;
  // The row stride is the size of T and the column stride that of its scalar. Five vertices give
  // shape (5, 3) with strides (12, 4), and five k1 values give shape (5) with stride (4).
  std::vector<py::ssize_t> shape{py::ssize_t(v.size())}, strides{py::ssize_t(sizeof(T))};
  if (E::cols) {
    shape.push_back(E::cols);
    strides.push_back(sizeof(typename E::scalar));
  }
  // An empty vector has no memory to show, so the result is an array of its own, without the owner
  // as base. It keeps its columns, as in (0, 3), so that code indexing them still works.
  if (v.empty()) return py::array(py::dtype::of<typename E::scalar>(), shape);
  return py::array(py::dtype::of<typename E::scalar>(), shape, strides, v.data(), owner);
}

// Calling a weak reference gives its object, or None once the object is gone. This touches Python
// objects, so this function, prune and retire_viewed_arrays need the GIL.
bool alive(const py::weakref &w) { return !w().is_none(); }

void prune(std::vector<py::weakref> &views) {
  views.erase(
      std::remove_if(views.begin(), views.end(), [](const py::weakref &w) { return !alive(w); }),
      views.end());
}

// Takes the Python object and not only the holder, because the view needs that object as its base.
// The mesh is locked while the vector's address and size are read, so an operation running in
// another thread without the GIL cannot reallocate it meanwhile.
py::array array_view(py::object self, MeshArray a) {
  MeshHolder &h = self.cast<MeshHolder &>();
  auto lock = lock_mesh(h);
  py::array view;
  with_array(h.mesh, a, [&](auto &v) { view = view_of(self, v); });
  // An index written in place would skip the setter's check, and the
  // connectivity code trusts every index: faces change by assignment only.
  if (a == MeshArray::faces) view.attr("setflags")(py::arg("write") = false);
  // Only a view that shares the mesh's memory is recorded, for retire_viewed_arrays to find. An
  // empty array has no such base and needs no retiring. The references are weak because the view
  // already holds the mesh: a strong one would make a cycle that keeps both alive.
  if (view.base().ptr() == self.ptr()) {
    std::vector<py::weakref> &views = h.views[int(a)];
    // A loop that takes views one after another keeps the list short.
    if (views.size() >= 64) prune(views);
    views.emplace_back(view);
  }
  return view;
}

// The rows of `value` as a C-contiguous array of S with `cols` columns
// (0: one dimension); `rows` < 0 takes any count. Indices (an integral S)
// must come as integers and values as real numbers: a cast would truncate
// 0.7 to 0 or take a bool or the real part of a complex without a word.
template <class S>
py::array_t<S, py::array::c_style | py::array::forcecast> rows_of(py::handle value, int cols,
                                                                  py::ssize_t rows,
                                                                  const char *name) {
  // ensure gives null for what NumPy cannot convert and clears the Python error, so the message
  // below is the one the caller sees. An existing array comes back as it is, which means the
  // result may still share memory with a view of this very mesh.
  py::array given = py::array::ensure(value);
  if (!given) throw py::type_error(std::string(name) + ": expected an array of numbers");
  const char kind = given.dtype().kind();
  const bool integer = kind == 'i' || kind == 'u';
  // The dtype's kind is tested before the forced cast below, since afterwards the original type is
  // lost. An empty list becomes a float array, so `faces = []` is refused here; None is the way to
  // assign no faces.
  if (std::is_integral<S>::value ? !integer : !(integer || kind == 'f'))
    throw py::type_error(std::string(name) + ": expected an array of " +
                         (std::is_integral<S>::value ? "integers" : "real numbers") + ", got " +
                         py::str(given.dtype()).cast<std::string>());
  auto a = py::array_t<S, py::array::c_style | py::array::forcecast>::ensure(given);
  if (!a) throw py::type_error(std::string(name) + ": expected an array of numbers");
  const bool shape_ok = cols ? a.ndim() == 2 && a.shape(1) == cols : a.ndim() == 1;
  // The first dimension is compared only when `rows` is given. With cols 3 and rows -1, a 10 x 2
  // array fails with "expected shape N x 3, got 10 x 2"; with rows 8 the wanted shape reads "8 x
  // 3".
  if (!shape_ok || (rows >= 0 && a.shape(0) != rows)) {
    std::string want = rows >= 0 ? std::to_string(rows) : "N";
    if (cols) want += " x " + std::to_string(cols);
    std::string got;
    for (py::ssize_t d = 0; d < a.ndim(); d++) got += (d ? " x " : "") + std::to_string(a.shape(d));
    throw py::value_error(std::string(name) + ": expected shape " + want + ", got " +
                          (got.empty() ? "a scalar" : got));
  }
  return a;
}

// Expects an array that rows_of has made for Element<T>: contiguous, with the scalars and columns
// of T. The py::array parameter hides the scalar type, so the compiler does not check this.
template <class T>
void copy_rows(std::vector<T> &v, const py::array &a) {
  // The resize may free or overwrite the old buffer, which `a` can still be reading when a mesh's
  // own view is assigned back to it. Callers therefore retire the viewed arrays first, which moves
  // that buffer out of the vector.
  v.resize(a.shape(0));
  if (!v.empty()) std::memcpy(v.data(), a.data(), v.size() * sizeof(T));
}

// ---------------------------------------------------------------- [errors]

[[noreturn]] void raise_os_error(int error, const std::string &message, const std::string &path) {
  // Python builds the exception from the three values, so errno, strerror and filename are set and
  // the error number picks the subclass: ENOENT gives a FileNotFoundError.
  PyErr_SetObject(PyExc_OSError, py::make_tuple(error, path_text(message), path_text(path)).ptr());
  throw py::error_already_set();
}

// A message that may name a path that is not UTF-8.
[[noreturn]] void raise_with_path(PyObject *type, const std::string &message) {
  PyErr_SetObject(type, path_text(message).ptr());
  throw py::error_already_set();
}

// A failed read: OSError when the file cannot be opened or read, else
// ValueError, with what the tools print for it (after the call's notes).
[[noreturn]] void raise_read_error(const std::string &path, const ReadError &error,
                                   CollectedMessages &messages) {
  // The notes collected during the call go in front of the error and are taken out of `messages`,
  // so a failed read reports them in the exception and not as separate warnings.
  std::string message = one_line(messages.take_text() + error.message);
  if (message.empty()) message = "cannot read " + path;
  if (error.kind == ReadFailure::cannot_open || error.kind == ReadFailure::cannot_read)
    raise_os_error(error.os_error, message, path);
  raise_with_path(PyExc_ValueError, message);
}

}  // namespace

// os.fsencode accepts str, bytes and path objects and raises TypeError for anything else. The
// result is the raw bytes of the name, which need not be UTF-8; path_text is the way back.
std::string path_string(py::handle path) {
  std::string bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  // As open() refuses it: the library's C paths would end at the NUL.
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte in a path");
  return bytes;
}

// Decodes as Python does for file names: on POSIX, bytes that are not valid in the file system
// encoding become surrogate escapes, so the text still names the same file when it is given to
// path_string again.
py::str path_text(const std::string &path) {
  PyObject *text = PyUnicode_DecodeFSDefaultAndSize(path.data(), py::ssize_t(path.size()));
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// Mesh.__new__(Mesh) makes an object without running a constructor, so there is no MeshHolder
// behind it. This tells such an object by its holder, before anything casts it. Objects of other
// types, and a null handle, pass without an error, as they are for the caller to judge.
void refuse_uninitialised_mesh(py::handle object) {
  const py::detail::type_info *type = py::detail::get_type_info(typeid(MeshHolder));
  if (!type || !object || !PyObject_TypeCheck(object.ptr(), type->type)) return;
  auto *instance = reinterpret_cast<py::detail::instance *>(object.ptr());
  if (!instance->get_value_and_holder(type).holder_constructed())
    throw py::type_error(
        "orvex.Mesh: this mesh was never initialised (Mesh.__new__ without __init__); "
        "make one with orvex.Mesh(vertices, faces) or orvex.read(path)");
}

namespace {

// ---------------------------------------------------------------- [ops]

// Runs `work` on the locked mesh without the GIL, after retiring what it
// may replace (with `only_absent`, only what it fills in); its notes are
// warned once the mesh is unlocked.
template <class F>
void change_mesh(MeshHolder &h, bool only_absent, F &&work) {
  // Declared outside the locked block so that the notes outlive it. If `work` throws, unwinding
  // takes the GIL back and unlocks the mesh, and the warn below is skipped.
  CollectedMessages messages;
  {
    auto lock = lock_mesh(h);
    // Must come before the GIL is released, as it reads and destroys weak references. A caller
    // passing only_absent promises that `work` leaves every non-empty array where it is. If it
    // replaced one, live views of that array would point at freed memory.
    retire_viewed_arrays(h, only_absent);
    // Destroyed before `lock`, so the GIL is taken back while the mesh is still locked. That is
    // why lock_mesh must not wait for the mutex with the GIL held. Until then `work` must not
    // touch Python objects.
    py::gil_scoped_release nogil;
    work(h);
  }
  // Warning runs Python code, which may use this same mesh. The mutex is not recursive, so doing
  // this inside the block above could block the thread on its own lock.
  messages.warn();
}

// The checks see the value after it is narrowed to float: 1e-60 becomes 0 and is refused. The
// negated comparison also refuses NaN, which no comparison accepts. The result is therefore never
// 0, which mesh_op uses to mean that no sigma was given.
float positive_sigma(const py::object &sigma) {
  const float s = sigma.cast<float>();
  if (!(s > 0) || !std::isfinite(s)) throw py::value_error("sigma must be a positive length");
  return s;
}

// One of the viewer's mesh operations; an explicit sigma is used once and
// leaves the viewer's growing width where it was.
void mesh_op(MeshHolder &h, MeshOp op, const py::object &sigma) {
  // Checked before the mesh is locked or any view retired, so a bad sigma leaves everything as it
  // was.
  const float once = sigma.is_none() ? 0 : positive_sigma(sigma);
  change_mesh(h, false, [&](MeshHolder &m) {
    ensure_drawable(m);
    if (once == 0) {
      run_mesh_op(m.mesh, op, m.scales);
      return;
    }
    // Copied only after ensure_drawable, which may have just set the scales. The operation then
    // changes the copy, so m.scales keeps the width that the next call without a sigma will use.
    MeshScales scales = m.scales;
    scales.smoothing_sigma = once;
    run_mesh_op(m.mesh, op, scales);
  });
}

struct SchemeName {
  const char *name;
  SubdivisionScheme scheme;
};
constexpr SchemeName kSchemes[] = {
    {"midpoint", SubdivisionScheme::midpoint_split},
    {"loop", SubdivisionScheme::loop_fixed_weights},
    {"loop_formula", SubdivisionScheme::loop_formula_weights},
    {"loop_extraordinary", SubdivisionScheme::loop_extraordinary_rules},
    {"butterfly", SubdivisionScheme::butterfly_basic},
    {"butterfly_extraordinary", SubdivisionScheme::butterfly_extraordinary_rules},
};

// A name or a number 0 to 5 (the schemes' values, which scripts pass too).
SubdivisionScheme scheme_of(const py::object &scheme) {
  // A str is looked up by name, and a Python int must lie in 0 to 5. A bool is an int to Python,
  // so True selects scheme 1, while a NumPy integer is not one and ends in the error below.
  if (py::isinstance<py::str>(scheme)) {
    const std::string s = scheme.cast<std::string>();
    for (const SchemeName &n : kSchemes)
      if (s == n.name) return n.scheme;
  } else if (py::isinstance<py::int_>(scheme)) {
    const int s = scheme.cast<int>();
    if (s >= 0 && s <= 5) return static_cast<SubdivisionScheme>(s);
  }
  // Reached by an unknown name, a number out of range and a value of any other type. The list is
  // built from kSchemes, so a scheme added there appears in the message by itself, but the bound 5
  // above and the text \"0 to 5\" do not follow it.
  std::string names;
  for (const SchemeName &n : kSchemes) names += std::string(names.empty() ? "" : ", ") + n.name;
  throw py::value_error("unknown subdivision scheme " + py::repr(scheme).cast<std::string>() +
                        "; the schemes are " + names + " (or 0 to 5)");
}

void subdivide(MeshHolder &h, const py::object &scheme) {
  // Resolved before change_mesh, so an unknown scheme raises before anything is retired or
  // changed.
  const SubdivisionScheme s = scheme_of(scheme);
  change_mesh(h, false, [&](MeshHolder &m) {
    ensure_drawable(m);
    // The viewer's key V, with its recomputation, for the other schemes too.
    subdivide_and_recompute(m.mesh, s);
  });
}

Polyx::Stale stale_of(const std::string &what) {
  if (what == "curv_derivs") return Polyx::Stale::curv_derivs;
  if (what == "curvatures") return Polyx::Stale::curvatures;
  if (what == "geometry") return Polyx::Stale::geometry;
  if (what == "connectivity") return Polyx::Stale::connectivity;
  throw py::value_error(
      "clear_derived: expected curv_derivs, curvatures, geometry or "
      "connectivity, got " +
      what);
}

// After the positions changed: the camera frames the mesh as it is now and
// the scales are taken afresh, as for a mesh read from a file.
void forget_framing(MeshHolder &h) {
  h.mesh.bounding_box.valid = h.mesh.bounding_sphere.valid = false;
  h.mesh.bounding_sphere.radius = 0;
  h.prepared = false;
}

void clear_derived(MeshHolder &h, const std::string &what) {
  const Polyx::Stale stale = stale_of(what);
  change_mesh(h, false, [stale](MeshHolder &m) {
    m.mesh.clear_derived(stale);
    // The library's connectivity includes its geometry.
    if (stale == Polyx::Stale::geometry || stale == Polyx::Stale::connectivity) forget_framing(m);
  });
}

// The compute_* methods: `clear` empties the array and what derives from
// it, so that `ensure` computes it from what the mesh holds now.
template <class Clear, class Ensure>
void recompute(MeshHolder &h, Clear &&clear, Ensure &&ensure) {
  // Passes false for only_absent because `clear` empties arrays that may be in view. Both steps
  // run under one lock, so no other thread sees the mesh between them.
  change_mesh(h, false, [&](MeshHolder &m) {
    clear(m.mesh);
    ensure(m.mesh);
  });
}

// Passes only_absent as true, since it fills in a sphere and replaces no array. The centre is
// copied into an array of its own, so it does not follow later changes of the mesh.
py::tuple bounding_sphere(MeshHolder &h) {
  change_mesh(h, true, [](MeshHolder &m) { ensure_framed_sphere(m.mesh); });
  const point &c = h.mesh.bounding_sphere.center;
  py::array_t<float> center(3);
  std::copy(&c.x, &c.x + 3, center.mutable_data());
  return py::make_tuple(center, h.mesh.bounding_sphere.radius);
}

// ---------------------------------------------------------------- [assignment]

// Assigns a per-vertex array (None empties it) after checking its shape,
// then empties what it made stale, if anything.
template <class T>
void assign_array(MeshHolder &h, std::vector<T> Polyx::*field, const py::object &value,
                  const char *name, const Polyx::Stale *stale) {
  using E = Element<T>;
  // Locked before the shape check, so that the number of vertices the check uses is still the
  // number when the rows are copied.
  auto lock = lock_mesh(h);
  if (value.is_none()) {
    retire_viewed_arrays(h, false);
    (h.mesh.*field).clear();
  } else {
    auto a = rows_of<typename E::scalar>(value, E::cols, py::ssize_t(h.mesh.vertices.size()), name);
    // Comes after the check, so a refused value leaves the mesh and its views untouched. It
    // retires every viewed array and not just this one, because clear_derived below may empty
    // others. It also keeps the source alive and apart when `value` is a view of this same array.
    retire_viewed_arrays(h, false);
    copy_rows(h.mesh.*field, a);
  }
  if (stale) h.mesh.clear_derived(*stale);
}

// Replaces the positions only if the present faces still fit them. To assign fewer vertices than
// the faces use, the faces must be emptied or replaced first.
void assign_vertices(MeshHolder &h, const py::object &value) {
  auto lock = lock_mesh(h);
  auto a =
      rows_of<float>(value.is_none() ? py::array_t<float>(std::vector<py::ssize_t>{0, 3}) : value,
                     3, -1, "vertices");
  const size_t n = a.shape(0);
  // Tested before anything changes. If a face uses vertex 7 and the new array has 5 rows, this
  // raises and the mesh stays as it was. Growing the array always passes.
  for (const Face &f : h.mesh.faces)
    for (int k = 0; k < 3; k++)
      if (size_t(f[k]) >= n)
        throw py::value_error("vertices: the faces use vertex " + std::to_string(f[k]) +
                              ", and only " + std::to_string(n) + " would be left");
  retire_viewed_arrays(h, false);
  // Must be read before copy_rows resizes the vector. With the same count the vertices have only
  // moved, and the connectivity can stay; with another count it is emptied as well.
  const bool same_count = n == h.mesh.vertices.size();
  copy_rows(h.mesh.vertices, a);
  h.mesh.clear_derived(same_count ? Polyx::Stale::geometry : Polyx::Stale::connectivity);
  forget_framing(h);
}

void assign_faces(MeshHolder &h, const py::object &value) {
  auto lock = lock_mesh(h);
  // Read as 64-bit integers so that the range check sees the index as given. Read as 32-bit ones,
  // 4294967296 would turn into 0 and pass for a valid vertex.
  auto a = rows_of<int64_t>(
      value.is_none() ? py::array_t<int64_t>(std::vector<py::ssize_t>{0, 3}) : value, 3, -1,
      "faces");
  const int64_t n = int64_t(h.mesh.vertices.size());
  const int64_t *idx = a.data();
  // Walks the F x 3 indices as one flat run, so entry 7 belongs to face 7 / 3 = 2. All of them are
  // checked before the first face is replaced, and an index that passes fits the int that Face
  // stores, as long as the vertex count does.
  for (py::ssize_t i = 0; i < 3 * a.shape(0); i++)
    if (idx[i] < 0 || idx[i] >= n)
      throw py::value_error("faces: index " + std::to_string(idx[i]) + " in face " +
                            std::to_string(i / 3) + " is not one of the " + std::to_string(n) +
                            " vertices");
  retire_viewed_arrays(h, false);
  h.mesh.faces.resize(a.shape(0));
  for (size_t f = 0; f < h.mesh.faces.size(); f++)
    h.mesh.faces[f] = Face(int(idx[3 * f]), int(idx[3 * f + 1]), int(idx[3 * f + 2]));
  h.mesh.clear_derived(Polyx::Stale::connectivity);
  // Only the scales are to be taken afresh. No position moved, so the bounding box and sphere are
  // not reset here as forget_framing does.
  h.prepared = false;
}

std::unique_ptr<MeshHolder> mesh_from_arrays(const py::object &vertices, const py::object &faces,
                                             const py::object &normals, const py::object &colors) {
  auto h = std::make_unique<MeshHolder>();
  // The order matters: faces are checked against the vertices, and normals and colours against
  // their count. The last two pass no staleness, so nothing empties them again after they are set.
  assign_vertices(*h, vertices);
  assign_faces(*h, faces);
  if (!normals.is_none()) assign_array(*h, &Polyx::normals, normals, "normals", nullptr);
  if (!colors.is_none()) assign_array(*h, &Polyx::colors, colors, "colors", nullptr);
  return h;
}

// ---------------------------------------------------------------- [pickle]

// A pickle keeps the arrays a user can assign, the framed sphere and the
// scales, so that the loaded mesh draws as the pickled one; what else the
// drawing needs is computed again.
py::dict mesh_state(MeshHolder &h) {
  // Held while every array is copied, so the pickle shows one state of the mesh even if another
  // thread is running an operation on it.
  auto lock = lock_mesh(h);
  py::dict state;
  const Polyx &m = h.mesh;
  // Copies (no owner), so that the pickle does not hold the mesh.
  auto put = [&](const char *name, auto &v) {
    // Empty optional arrays are left out, and mesh_from_state then leaves them empty. Vertices and
    // faces are stored even when empty, since it reads those two keys without asking whether they
    // exist.
    if (!v.empty() || !std::strcmp(name, "vertices") || !std::strcmp(name, "faces"))
      state[name] = view_of(py::handle(), v);
  };
  put("vertices", h.mesh.vertices);
  put("faces", h.mesh.faces);
  put("normals", h.mesh.normals);
  put("colors", h.mesh.colors);
  put("confidences", h.mesh.confidences);
  put("k1", h.mesh.k1);
  put("k2", h.mesh.k2);
  put("dir1", h.mesh.dir1);
  put("dir2", h.mesh.dir2);
  put("curv_deriv", h.mesh.curv_deriv);
  const Polyx::BSphere &sphere = m.bounding_sphere;
  state["sphere"] = py::make_tuple(sphere.center.x, sphere.center.y, sphere.center.z, sphere.radius,
                                   sphere.valid);
  const Polyx::BBox &box = m.bounding_box;
  state["box"] =
      py::make_tuple(box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z, box.valid);
  state["scales"] = py::make_tuple(h.prepared, h.scales.feature_scale, h.scales.smoothing_sigma);
  // Stored as bytes, because a path need not be valid UTF-8 and a Python str made from it could
  // fail.
  state["path"] = py::bytes(h.path);
  return state;
}

// The arrays go through the setters' checks, as a pickle is only data.
std::unique_ptr<MeshHolder> mesh_from_state(const py::dict &state) {
  auto h = std::make_unique<MeshHolder>();
  // Vertices and faces must come before the sphere, box and scales below: both setters clear
  // `prepared`, and assign_vertices resets the framing too, which would undo the restored values.
  assign_vertices(*h, state["vertices"]);
  assign_faces(*h, state["faces"]);
  auto take = [&](const char *name, auto field) {
    // Passes no staleness, so that restoring one array does not empty another; normals, for one,
    // would otherwise clear the curvatures.
    if (state.contains(name)) assign_array(*h, field, state[name], name, nullptr);
  };
  take("normals", &Polyx::normals);
  take("colors", &Polyx::colors);
  take("confidences", &Polyx::confidences);
  take("k1", &Polyx::k1);
  take("k2", &Polyx::k2);
  take("dir1", &Polyx::dir1);
  take("dir2", &Polyx::dir2);
  take("curv_deriv", &Polyx::curv_deriv);
  const auto sphere = state["sphere"].cast<std::tuple<float, float, float, float, bool>>();
  Polyx::BSphere &s = h->mesh.bounding_sphere;
  s.center = point(std::get<0>(sphere), std::get<1>(sphere), std::get<2>(sphere));
  s.radius = std::get<3>(sphere);
  s.valid = std::get<4>(sphere);
  const auto box = state["box"].cast<std::tuple<float, float, float, float, float, float, bool>>();
  Polyx::BBox &b = h->mesh.bounding_box;
  b.min = point(std::get<0>(box), std::get<1>(box), std::get<2>(box));
  b.max = point(std::get<3>(box), std::get<4>(box), std::get<5>(box));
  b.valid = std::get<6>(box);
  const auto scales = state["scales"].cast<std::tuple<bool, float, float>>();
  // If this is true, ensure_drawable keeps the two scales restored below and does not call
  // prepare_mesh, so a smoothing width that had already grown goes on from where it was.
  h->prepared = std::get<0>(scales);
  h->scales.feature_scale = std::get<1>(scales);
  h->scales.smoothing_sigma = std::get<2>(scales);
  h->path = state["path"].cast<std::string>();
  return h;
}

std::unique_ptr<MeshHolder> read_mesh(const py::object &path_obj, bool prepare, bool mend) {
  const std::string path = path_string(path_obj);
  CollectedMessages messages;
  ReadResult read;
  {
    py::gil_scoped_release nogil;
    // Only C++ objects are touched without the GIL. The path was converted before and the error is
    // raised after, because both need Python.
    read = read_mesh_file(path);
  }
  if (!read) raise_read_error(path, read.error, messages);
  // The new holder is known to this call alone until it is returned, so mending and preparing it
  // below need no lock and have no views to retire.
  auto h = std::make_unique<MeshHolder>();
  h->mesh = std::move(*read.mesh);
  read.mesh.reset();
  h->path = path;
  {
    py::gil_scoped_release nogil;
    // Mending comes first because it can merge vertices and flip faces, and what ensure_drawable
    // derives has to match the mended mesh.
    if (mend) mend_mesh(h->mesh, path.c_str());
    if (prepare) ensure_drawable(*h);
  }
  messages.warn();
  return h;
}

void write_mesh(MeshHolder &h, const py::object &path_obj) {
  const std::string path = path_string(path_obj);
  if (h.mesh.vertices.empty()) throw py::value_error("an empty mesh has nothing to write");
  CollectedMessages messages;
  WriteResult written;
  {
    // The writer computes faces and normals that the format needs and the mesh lacks.
    auto lock = lock_mesh(h);
    // The writer only fills in missing arrays, so views of the present ones can stay attached to
    // the mesh.
    retire_viewed_arrays(h, true);
    py::gil_scoped_release nogil;
    written = write_mesh_file(path, h.mesh);
  }
  // Handled after the block, with the GIL back and the mesh unlocked. On failure the notes become
  // part of the OSError, which carries a message but no errno; on success they are warned below.
  if (!written) {
    const std::string message = one_line(messages.take_text() + written.message);
    raise_with_path(PyExc_OSError, message.empty() ? "cannot write " + path : message);
  }
  messages.warn();
}

// Gives, for example, "<orvex.Mesh 8 vertices, 12 faces from cube.ply>"; a mesh made from arrays
// has no path and ends after the faces. The whole text goes through path_text, so a name that is
// not UTF-8 cannot make repr fail.
py::str mesh_repr(const MeshHolder &h) {
  std::string s = "<orvex.Mesh " + std::to_string(h.mesh.vertices.size()) + " vertices, " +
                  std::to_string(h.mesh.faces.size()) + " faces";
  if (!h.path.empty()) s += " from " + h.path;
  return path_text(s + ">");
}

}  // namespace

// Must be called with the GIL held. It is released for the wait, because the thread that owns the
// mutex needs the GIL to finish; waiting with it held would stop both. The mutex is not recursive,
// so a function that holds this lock must not call another that takes it.
std::unique_lock<std::mutex> lock_mesh(MeshHolder &h) {
  py::gil_scoped_release nogil;
  return std::unique_lock<std::mutex>(h.mutex);
}

// Lets live views keep the values they show while the mesh goes on with memory of its own. Needs
// the GIL and the mesh's lock. A retired view is detached for good: writing into it afterwards no
// longer reaches the mesh, even if the operation changed some other array.
void retire_viewed_arrays(MeshHolder &h, bool only_absent) {
  // Frees the buffers retired by earlier calls whose views have all gone since. This happens only
  // here, so such a buffer can stay until the next change of the mesh.
  h.retired.erase(std::remove_if(h.retired.begin(), h.retired.end(),
                                 [](MeshHolder::Retired &r) {
                                   prune(r.views);
                                   return r.views.empty();
                                 }),
                  h.retired.end());
  for (int a = 0; a < int(MeshArray::count); a++) {
    std::vector<py::weakref> &views = h.views[a];
    prune(views);
    // The usual case: an array that nobody is looking at is neither moved nor copied.
    if (views.empty()) continue;
    with_array(h.mesh, MeshArray(a), [&](auto &v) {
      if (only_absent && !v.empty()) return;
      using Vector = std::remove_reference_t<decltype(v)>;
      // The move hands over the very buffer the views point into, so they stay valid, and the line
      // below gives the mesh a fresh copy with the same values. Copying into `old` instead would
      // leave the views on memory that the mesh is about to change.
      auto old = std::make_shared<Vector>(std::move(v));
      v = *old;
      // The weak references move along with the buffer, so that a later call can tell when the
      // last view has gone. The mesh's own list starts empty again for views of the new memory.
      h.retired.push_back(MeshHolder::Retired{old, std::move(views)});
      views.clear();
    });
  }
}

// Computes the sphere only if there has never been one or forget_framing reset it. One that is
// invalid but has a radius is kept on purpose, so the camera does not jump after an operation.
void ensure_framed_sphere(Polyx &m) {
  if (!m.bounding_sphere.valid && m.bounding_sphere.radius == 0) m.ensure_bounding_sphere();
}

// Callers hold the mesh's lock, or own a holder nobody else knows yet, and run this without the
// GIL, so it must not touch Python. The scales are taken once and kept until something clears
// `prepared`; what the drawing needs is asked for on every call, as an operation may have emptied
// it.
void ensure_drawable(MeshHolder &h) {
  if (!h.prepared) {
    h.scales = prepare_mesh(h.mesh);
    h.prepared = true;
  }
  prepare_for_drawing(h.mesh, DrawOptions(), h.scales);
}

// ---------------------------------------------------------------- [binding]

namespace {

using MeshClass = py::class_<MeshHolder>;

// The arrays as views, and their assignment with its checks.
void bind_arrays(MeshClass &c) {
  struct ArrayDef {
    const char *name;
    MeshArray id;
    const char *doc;
  };
  const ArrayDef read_only[] = {
      {"point_areas", MeshArray::point_areas, "N: the area around each vertex"},
      {"corner_areas", MeshArray::corner_areas, "F x 3: each face's area split among its corners"},
  };
  for (const ArrayDef &a : read_only)
    c.def_property_readonly(
        a.name, [id = a.id](py::object self) { return array_view(self, id); }, a.doc);

  c.def_property(
      "vertices", [](py::object self) { return array_view(self, MeshArray::vertices); },
      [](MeshHolder &h, py::object v) { assign_vertices(h, v); },
      "N x 3 positions. Assigning empties what depends on them; the next drawing "
      "prepares the mesh afresh.");
  c.def_property(
      "faces", [](py::object self) { return array_view(self, MeshArray::faces); },
      [](MeshHolder &h, py::object v) { assign_faces(h, v); },
      "F x 3 vertex indices, a read-only view: change them by assigning an integer array, "
      "which checks every index and empties the connectivity.");

  auto def_optional = [&](const char *name, MeshArray id, auto field, Polyx::Stale stale,
                          bool clears, const char *doc) {
    // Everything is captured by value, as the setter outlives this function; `&stale` points into
    // the setter's own copy and is valid for the call.
    c.def_property(
        name, [id](py::object self) { return array_view(self, id); },
        [name, field, stale, clears](MeshHolder &h, py::object v) {
          assign_array(h, field, v, name, clears ? &stale : nullptr);
        },
        doc);
  };
  // What an assigned array makes stale is emptied; the next drawing
  // computes it again from the assigned values.
  def_optional("normals", MeshArray::normals, &Polyx::normals, Polyx::Stale::curvatures, true,
               "N x 3 unit normals. Assigning empties the curvatures.");
  // With `clears` false the staleness given here is not used: assigning colours, or confidences
  // below, empties nothing else.
  def_optional("colors", MeshArray::colors, &Polyx::colors, Polyx::Stale::curv_derivs, false,
               "N x 3 colours in 0..1, or empty.");
  def_optional("confidences", MeshArray::confidences, &Polyx::confidences,
               Polyx::Stale::curv_derivs, false, "N per-vertex confidences, or empty.");
  def_optional("k1", MeshArray::k1, &Polyx::k1, Polyx::Stale::curv_derivs, true,
               "N: the larger principal curvature.");
  def_optional("k2", MeshArray::k2, &Polyx::k2, Polyx::Stale::curv_derivs, true,
               "N: the smaller principal curvature.");
  def_optional("dir1", MeshArray::dir1, &Polyx::dir1, Polyx::Stale::curv_derivs, true,
               "N x 3: the direction of k1.");
  def_optional("dir2", MeshArray::dir2, &Polyx::dir2, Polyx::Stale::curv_derivs, true,
               "N x 3: the direction of k2.");
  c.def_property(
      "curv_deriv", [](py::object self) { return array_view(self, MeshArray::curv_deriv); },
      [](MeshHolder &h, py::object v) {
        assign_array(h, &Polyx::curv_deriv, v, "curv_deriv", nullptr);
      },
      "N x 4: the curvature derivative tensor in the principal frame.");
}

// What the mesh knows of itself and the scales of its drawing.
void bind_properties(MeshClass &c) {
  c.def_property_readonly(
      "path",
      [](const MeshHolder &h) -> py::object {
        if (h.path.empty()) return py::none();
        return path_text(h.path);
      },
      "The file the mesh was read from, or None.");
  c.def_property_readonly(
      "has_colors", [](const MeshHolder &h) { return mesh_has_colors(h.mesh); },
      "Whether there is one colour per vertex (the Mesh colors style).");
  c.def_property_readonly(
      "feature_scale",
      [](MeshHolder &h) {
        // Passing only_absent as true is right here because ensure_drawable adds missing arrays.
        // Reading this property can therefore take as long as preparing the mesh, but it leaves
        // existing views attached.
        change_mesh(h, true, [](MeshHolder &m) { ensure_drawable(m); });
        return h.scales.feature_scale;
      },
      "The length that scales the line thresholds (prepares the mesh).");
  c.def_property_readonly(
      "smoothing_sigma",
      [](MeshHolder &h) {
        change_mesh(h, true, [](MeshHolder &m) { ensure_drawable(m); });
        return h.scales.smoothing_sigma;
      },
      "The width of the next smoothing without a sigma (the viewer's next S).");
}

// The computations and the viewer's mesh operations.
void bind_operations(MeshClass &c) {
  c.def(
      "prepare",
      [](MeshHolder &h) {
        change_mesh(h, true, [](MeshHolder &m) {
          // Makes ensure_drawable take the scales again, which also sets back a smoothing width
          // that had grown. Arrays already present are kept; the compute_ methods are the ones
          // that replace them.
          m.prepared = false;
          ensure_drawable(m);
        });
      },
      "Computes everything the drawing needs that is missing (strips, bounding sphere, "
      "normals, curvatures, their derivatives) and the scales afresh.");
  // compute_* always compute afresh (after an edit in place or an
  // assignment); ensure_* only fill in what is missing.
  c.def(
      "compute_normals",
      [](MeshHolder &h) {
        recompute(
            h,
            [](Polyx &m) {
              // ensure_normals only fills in missing normals, so without this clear the old ones
              // would stay. The curvatures go too, as they were computed from the old normals.
              m.normals.clear();
              m.clear_derived(Polyx::Stale::curvatures);
            },
            [](Polyx &m) { m.ensure_normals(); });
      },
      "Computes unit normals from the faces (from nearest neighbours for a point cloud), "
      "replacing any, and empties the curvatures computed from the old ones.");
  c.def(
      "compute_point_areas",
      [](MeshHolder &h) {
        recompute(
            h,
            [](Polyx &m) {
              // Both arrays are cleared together, so that neither is left over from the positions
              // before an edit.
              m.point_areas.clear();
              m.corner_areas.clear();
              m.clear_derived(Polyx::Stale::curvatures);
            },
            [](Polyx &m) { m.ensure_point_areas(); });
      },
      "Computes corner and point areas afresh, and empties the curvatures computed from the "
      "old ones.");
  c.def(
      "compute_curvatures",
      [](MeshHolder &h) {
        recompute(
            h, [](Polyx &m) { m.clear_derived(Polyx::Stale::curvatures); },
            [](Polyx &m) { m.ensure_curvatures(); });
      },
      "Computes principal curvatures and directions afresh (and the normals and areas they "
      "need, if missing), and empties the curvature derivatives.");
  c.def(
      "compute_curv_derivs",
      [](MeshHolder &h) {
        recompute(
            h, [](Polyx &m) { m.clear_derived(Polyx::Stale::curv_derivs); },
            [](Polyx &m) { m.ensure_curv_derivs(); });
      },
      "Computes the curvature derivative tensor afresh (and what it needs, if missing).");
  c.def(
      "ensure_normals",
      [](MeshHolder &h) { change_mesh(h, true, [](MeshHolder &m) { m.mesh.ensure_normals(); }); },
      "Unit normals as compute_normals makes them, if missing.");
  c.def(
      "ensure_point_areas",
      [](MeshHolder &h) {
        change_mesh(h, true, [](MeshHolder &m) { m.mesh.ensure_point_areas(); });
      },
      "Corner and point areas, if missing.");
  c.def(
      "ensure_curvatures",
      [](MeshHolder &h) {
        change_mesh(h, true, [](MeshHolder &m) { m.mesh.ensure_curvatures(); });
      },
      "Principal curvatures and directions (and what they need), if missing.");
  c.def(
      "ensure_curv_derivs",
      [](MeshHolder &h) {
        change_mesh(h, true, [](MeshHolder &m) { m.mesh.ensure_curv_derivs(); });
      },
      "The curvature derivative tensor (and what it needs), if missing.");

  c.def(
      "smooth", [](MeshHolder &h, py::object sigma) { mesh_op(h, MeshOp::smooth_mesh, sigma); },
      py::arg("sigma") = py::none(),
      "Smooths the positions (the viewer's S) and recomputes normals and curvatures. "
      "Without sigma, the viewer's width, 10 % wider each time.");
  c.def(
      "smooth_normals",
      [](MeshHolder &h, py::object sigma) { mesh_op(h, MeshOp::smooth_normals, sigma); },
      py::arg("sigma") = py::none(), "Smooths the normals (the viewer's s).");
  c.def(
      "smooth_curvatures",
      [](MeshHolder &h, py::object sigma) { mesh_op(h, MeshOp::smooth_curv, sigma); },
      py::arg("sigma") = py::none(), "Smooths the curvatures (the viewer's C).");
  c.def(
      "smooth_curv_derivs",
      [](MeshHolder &h, py::object sigma) { mesh_op(h, MeshOp::smooth_dcurv, sigma); },
      py::arg("sigma") = py::none(), "Smooths the curvature derivatives (the viewer's X).");
  c.def("subdivide", &subdivide, py::arg("scheme") = "loop",
        "One step of 1-to-4 subdivision: midpoint, loop (the viewer's V), loop_formula, "
        "loop_extraordinary, butterfly or butterfly_extraordinary (or 0 to 5).");
  c.def(
      "remove_unused_vertices",
      [](MeshHolder &h) {
        // Passes false, since the vertices, the faces and the per-vertex arrays may all be
        // rewritten by the renumbering.
        change_mesh(h, false, [](MeshHolder &m) { m.mesh.remove_unused_vertices(); });
      },
      "Removes the vertices no face uses and renumbers the rest.");
  c.def("clear_derived", &clear_derived, py::arg("what") = "geometry",
        "Empties what a change made stale: curv_derivs, curvatures, geometry (positions "
        "moved) or connectivity; the next drawing computes it again. After geometry or "
        "connectivity the camera frames the mesh as it is now and the scales are taken "
        "afresh, as after assigning vertices.");
  c.def("bounding_sphere", &bounding_sphere,
        "(centre, radius): the sphere the camera frames. An operation keeps it as it was, "
        "as in the viewer.");
  c.def(
      "bounding_box",
      [](MeshHolder &h) {
        change_mesh(h, true, [](MeshHolder &m) { m.mesh.ensure_bounding_box(); });
        py::array_t<float> lo(3), hi(3);
        const Polyx::BBox &b = h.mesh.bounding_box;
        std::copy(&b.min.x, &b.min.x + 3, lo.mutable_data());
        std::copy(&b.max.x, &b.max.x + 3, hi.mutable_data());
        return py::make_tuple(lo, hi);
      },
      "(minimum, maximum) corners.");
  c.def(
      "feature_size",
      [](MeshHolder &h) {
        float size = 0;
        change_mesh(h, true, [&](MeshHolder &m) {
          // Called first so that the faces exist when the edges are sampled. The result is stored
          // in a local while the mesh is still locked.
          m.mesh.ensure_faces();
          size = m.mesh.feature_size();
        });
        return size;
      },
      "The median of sampled edge lengths, the same samples at every call.");
}

void bind_write_and_copy(MeshClass &c) {
  c.def("write", &write_mesh, py::arg("path"),
        "Writes the mesh; the format comes from the extension or prefixes of the name "
        "(ply, obj, off, ray, sm, \"norm:\", \"ply_ascii:\", ...). OSError on failure.");
  c.def(
      "copy",
      [](MeshHolder &h) {
        auto lock = lock_mesh(h);
        // Views, retired buffers and the mutex are not copied: existing views show the original's
        // memory, and the copy starts with none. It keeps the scales and the prepared flag, so it
        // draws as the original does.
        auto copy = std::make_unique<MeshHolder>();
        copy->mesh = h.mesh;
        copy->scales = h.scales;
        copy->prepared = h.prepared;
        copy->path = h.path;
        return copy;
      },
      "An independent copy.");
  c.def("__repr__", &mesh_repr);
  c.def(py::pickle(&mesh_state, &mesh_from_state));
}

}  // namespace

void bind_mesh(py::module_ &m) {
  MeshClass c(m, "Mesh", R"doc(
A triangle mesh (or point cloud) and what its drawing derives from it.

The arrays are NumPy views of the mesh's own memory (float32, faces int32),
kept alive by the mesh. A view taken before an operation that changes the
mesh (smoothing, subdivision, assignment, ...) keeps the values it showed;
take the attribute again for the new ones. Assigning an array copies it in;
positions and other values must be real numbers, faces integers.
After editing positions in place, call clear_derived("geometry"). The faces
view is read-only: to change faces, assign a new array (m.faces = f), which
checks every index. A Mesh pickles with its arrays.)doc");

  // Without faces the constructor passes None, which assign_faces takes as an empty 0 x 3 array.
  // The arguments are copied in, so later changes to the caller's arrays do not reach the mesh.
  c.def(py::init(&mesh_from_arrays), py::arg("vertices"), py::arg("faces") = py::none(),
        py::arg("normals") = py::none(), py::arg("colors") = py::none(),
        "A mesh from an N x 3 array of positions and an F x 3 array of vertex indices "
        "(counter-clockwise seen from outside); without faces, a point cloud.");

  bind_arrays(c);
  bind_properties(c);
  bind_operations(c);
  bind_write_and_copy(c);

  // The keyword mend_mesh fills the parameter that read_mesh calls `mend`; under the keyword's own
  // name it would hide the library function called in the body.
  m.def("read", &read_mesh, py::arg("path"), py::arg("prepare") = true, py::arg("mend_mesh") = true,
        R"doc(Reads a mesh file (the format comes from its content).

With mend_mesh, mends it as the viewer's start-up does (the option of the
same name): a mesh whose faces share almost no edges is welded at its
repeated positions, and each part is wound one way and outwards, with a
UserWarning saying how many vertices were merged or faces flipped; with
mend_mesh=False the faces stay as the file gives them. With prepare,
computes what the drawing needs as the viewer's start-up does.
A file that cannot be opened raises OSError, one that cannot be read
ValueError, each with the reader's message.)doc");
}
