// Views and drawing: orvex.View, the default, initial and orbit views, and
// render, render_to_file and extract_lines, which draw through the
// process's one OffscreenRenderer as orvex-render draws. Sections:
//   [views]    the view transform as a Python value
//   [drawing]  a frame of a mesh on the drawing thread
//   [lines]    the frame's line pass as arrays, visibility from its depth
//   [binding]
#include "python/draw_py.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "lines/empty_drawing.h"
#include "lines/line_pass.h"
#include "lines/view.h"
#include "python/gl_thread.h"
#include "python/mesh_py.h"
#include "python/messages_py.h"
#include "render/frame_points.h"
#include "render/offscreen.h"
#include "render/plot_paths.h"
#include "render/render_job.h"

using namespace polyx;
using namespace orvex;

namespace {

constexpr double kPi = 3.14159265358979323846;

// With the lock, without the GIL: the mesh a frame draws, the mesh itself
// or, far from unit size, its unit copy (made or renewed here); null for a
// mesh too small for its float positions to hold its shape.
Polyx *drawn_mesh(MeshHolder &h, MeshScales *&scales) {
  scales = &h.scales;
  const int e = size_exponent(h.mesh);
  if (e < FLT_MIN_EXP - 1) return nullptr;
  if (length_exponent_for(e) == 0) {
    h.unit_copy.reset();
    return &h.mesh;
  }
  if (!h.unit_copy || h.unit_revision != h.mesh.revision) {
    auto copy = std::make_unique<Polyx>();
    copy->vertices = h.mesh.vertices;
    copy->faces = h.mesh.faces;
    copy->colors = h.mesh.colors;
    // Normals are computed afresh: those the mesh has were computed at its
    // own size, where products of lengths lose bits or leave the float
    // range, and would not give the picture of the tools.
    h.unit_scales = prepare_mesh(*copy, MeshUnits::rescale_extremes);
    h.unit_copy = std::move(copy);
    h.unit_revision = h.mesh.revision;
  }
  scales = &h.unit_scales;
  return h.unit_copy.get();
}

// ---------------------------------------------------------------- [views]

// A view: the mesh-to-eye transform, as the view file's reader gives it.
struct PyView {
  Xform xf;
};

// Serves both the constructor and the matrix setter. None gives the identity; lists and other
// numeric types are converted to double, and anything not 4 x 4 raises before a view is returned.
PyView view_from_matrix(const py::object &matrix) {
  PyView v;
  if (matrix.is_none()) return v;
  // ensure() gives an empty handle instead of raising when the conversion fails, so !a has to be
  // tested before the dimensions are read.
  auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(matrix);
  if (!a || a.ndim() != 2 || a.shape(0) != 4 || a.shape(1) != 4)
    throw py::value_error("View: expected a 4 x 4 matrix");
  // NumPy indexes by row and xf is stored by column, so this transposes the storage: a(0, 3), the
  // x translation, lands in xf[12].
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) v.xf[4 * c + r] = a.at(r, c);
  return v;
}

// The inverse of view_from_matrix. The array is freshly allocated, so editing an element of
// view.matrix leaves the view alone; the whole matrix has to be assigned back.
py::array_t<double> matrix_of(const PyView &v) {
  py::array_t<double> a({4, 4});
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) a.mutable_at(r, c) = v.xf[4 * c + r];
  return a;
}

PyView read_view(const py::object &path_obj) {
  const std::string path = path_string(path_obj);
  PyView v;
  if (read_view_file(path, v.xf)) return v;
  // Opened by Python, so that a missing or unreadable file raises its own OSError.
  py::module_::import("builtins").attr("open")(path_text(path)).attr("close")();
  PyErr_SetObject(PyExc_ValueError,
                  path_text(path + ": not a view file (16 numbers, four lines of four)").ptr());
  throw py::error_already_set();
}

// A view argument: None (the default view), a View, or any 4 x 4 array-like.
std::optional<PyView> view_arg(const py::object &view) {
  if (view.is_none()) return std::nullopt;
  if (py::isinstance<PyView>(view)) return view.cast<PyView>();
  auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(view);
  if (!a) throw py::type_error("view: expected an orvex.View, a 4 x 4 array or None");
  return view_from_matrix(a);
}

// A size argument: (width, height), None for orvex-render's 820 x 700.
std::pair<int, int> size_arg(const py::object &size) {
  if (size.is_none()) return {820, 700};
  try {
    return size.cast<std::pair<int, int>>();
  } catch (const py::cast_error &) {
    throw py::type_error("size: expected (width, height), two ints, or None");
  }
}

// The mesh-to-eye transform of an eye at `eye` looking at `target`, `up`
// pointing up in the picture.
PyView look_at(const std::array<double, 3> &eye, const std::array<double, 3> &target,
               const std::array<double, 3> &up) {
  auto sub = [](const std::array<double, 3> &a, const std::array<double, 3> &b) {
    return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  };
  auto cross = [](const std::array<double, 3> &a, const std::array<double, 3> &b) {
    return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
  };
  auto dot = [](const std::array<double, 3> &a, const std::array<double, 3> &b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  // False for a zero or non-finite vector.
  auto normalize = [&](std::array<double, 3> &a) {
    const double n = std::sqrt(dot(a, a));
    if (!(n > 0) || !std::isfinite(n)) return false;
    for (double &x : a) x /= n;
    return true;
  };
  std::array<double, 3> f = sub(target, eye), u = up;
  if (!normalize(f)) throw py::value_error("look_at: eye and target must differ and be finite");
  if (!normalize(u)) throw py::value_error("look_at: up must be a finite, non-zero vector");
  std::array<double, 3> s = cross(f, u);
  // Nearly parallel vectors leave the picture's roll to rounding.
  if (!(std::sqrt(dot(s, s)) > 1e-9) || !normalize(s))
    throw py::value_error("look_at: up must not be parallel to the line of sight");
  u = cross(s, f);
  const std::array<double, 3> rows[3] = {s, u, {-f[0], -f[1], -f[2]}};
  PyView v;
  for (int r = 0; r < 3; r++) {
    // + 0.0 turns the -0.0 of a negated zero into the 0 a view file holds.
    for (int c = 0; c < 3; c++) v.xf[4 * c + r] = rows[r][c] + 0.0;
    v.xf[12 + r] = -dot(rows[r], eye) + 0.0;
  }
  return v;
}

// The image pixels (x right, y down from the top left) of mesh points seen
// through the view by the camera of a size x field of view frame: the
// projection the frame loads (render/camera.cc), whose near plane cancels.
// NaN for a point not in front of the eye.
py::array_t<double> project(const PyView &v, const py::object &points_obj,
                            const py::object &size_obj, const DrawOptions *opts) {
  auto pts = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(points_obj);
  if (!pts) throw py::type_error("project: points must be an N x 3 array of numbers");
  if (pts.ndim() == 1 && pts.shape(0) == 3) pts = pts.reshape({py::ssize_t(1), py::ssize_t(3)});
  if (pts.ndim() != 2 || pts.shape(1) != 3)
    throw py::value_error("project: points must be an N x 3 array");
  const auto [w, h] = size_arg(size_obj);
  if (w < 1 || h < 1) throw py::value_error("project: the size's sides must be at least 1");
  const float fov = (opts ? *opts : DrawOptions()).field_of_view;
  const float diag = std::sqrt(float(w) * float(w) + float(h) * float(h));
  const float half = 0.5f * fov;
  const double sx = 1 / double(w / diag * half), sy = 1 / double(h / diag * half);
  const py::ssize_t n = pts.shape(0);
  py::array_t<double> out({n, py::ssize_t(2)});
  auto in = pts.unchecked<2>();
  auto o = out.mutable_unchecked<2>();
  const double *m = v.xf.data();
  for (py::ssize_t i = 0; i < n; i++) {
    double e[3];
    for (int r = 0; r < 3; r++)
      e[r] = m[r] * in(i, 0) + m[4 + r] * in(i, 1) + m[8 + r] * in(i, 2) + m[12 + r];
    const double depth = -e[2];
    if (!(depth > 0)) {
      o(i, 0) = o(i, 1) = NAN;
      continue;
    }
    o(i, 0) = w * (sx * e[0] / depth + 1) * 0.5;
    o(i, 1) = h - h * (sy * e[1] / depth + 1) * 0.5;
  }
  return out;
}

// Returns a reference, so a caller's options must outlive its use. Without options it refers to
// one static default object, which lives as long as the process.
const DrawOptions &options_or_default(const DrawOptions *opts) {
  static const DrawOptions defaults;
  return opts ? *opts : defaults;
}

// The sphere the camera frames, as bounding_sphere() gives it.
Polyx::BSphere framed_sphere(MeshHolder &h) {
  // Lock, retire, release the GIL: retiring handles Python weak references and so has to come
  // before the release, while the sphere's computation may be long and needs no Python.
  auto lock = lock_mesh(h);
  retire_viewed_arrays(h, true);
  py::gil_scoped_release nogil;
  ensure_framed_sphere(h.mesh);
  // The sphere is copied into the return value before the destructors run, so it is read while the
  // mesh is still locked.
  return h.mesh.bounding_sphere;
}

PyView default_view(MeshHolder &h, const DrawOptions *opts) {
  const Polyx::BSphere s = framed_sphere(h);
  PyView v;
  v.xf = default_view_xf(s.center, s.radius, options_or_default(opts).field_of_view);
  return v;
}

// n views on a circle about the mesh's vertical (y) axis through its
// centre, each at the default view's distance, `elevation` degrees above
// the equator. View 0 of elevation 0 is the default view.
std::vector<PyView> orbit(MeshHolder &h, int n, double elevation, const DrawOptions *opts) {
  if (n < 1) throw py::value_error("orbit: the number of views must be at least 1");
  if (!std::isfinite(elevation)) throw py::value_error("orbit: the elevation must be finite");
  const Polyx::BSphere s = framed_sphere(h);
  const Xform base = default_view_xf(s.center, s.radius, options_or_default(opts).field_of_view);
  const double e = elevation * kPi / 180;
  const double ce = std::cos(e), se = std::sin(e);
  const double c[3] = {s.center.x, s.center.y, s.center.z};
  std::vector<PyView> views(n);
  for (int k = 0; k < n; k++) {
    const double a = 2 * kPi * k / n;
    const double ca = std::cos(a), sa = std::sin(a);
    // R = Rx(e) Ry(a), row-major; the mesh turns about its centre, so the
    // default view times T(c) R T(-c) sees it from around the circle.
    const double r[3][3] = {{ca, 0, sa}, {se * sa, ce, -se * ca}, {-ce * sa, se, ce * ca}};
    Xform turn;
    for (int i = 0; i < 3; i++) {
      double rc = 0;
      for (int j = 0; j < 3; j++) {
        turn[4 * j + i] = r[i][j];
        rc += r[i][j] * c[j];
      }
      turn[12 + i] = c[i] - rc;
    }
    views[k].xf = base * turn;
  }
  return views;
}

PyView initial_view(MeshHolder &h, const DrawOptions *opts, const py::object &view_file) {
  std::string file;
  if (!view_file.is_none())
    file = path_string(view_file);
  else if (!h.path.empty())
    file = view_filename_for(h.path);
  const Polyx::BSphere s = framed_sphere(h);
  PyView v;
  v.xf = initial_view_xf(file, s, options_or_default(opts).field_of_view);
  return v;
}

// ---------------------------------------------------------------- [drawing]

// Sizes and outputs follow orvex-render's rule, from the one job check: a
// side beyond what the OpenGL can draw is clamped, with a note, rather
// than refused, since that bound is the machine's and not the script's
// mistake (a batch run on another machine draws the same manifest); the
// note goes where each call reports what it could not do as asked.
// ValueError for a job orvex-render refuses.
RenderJob job_of(const std::pair<int, int> &size, const DrawOptions &opts) {
  RenderJob job;
  job.width = size.first;
  job.height = size.second;
  job.dual_viewport = opts.dual_viewport;
  return job;
}

// The error of a job that cannot be drawn, with Python's names for the
// settings that orvex-render spells as options.
void raise_for(JobProblem problem, const std::string &error) {
  switch (problem) {
    case JobProblem::none: return;
    case JobProblem::tolerance: throw py::value_error("tolerance: expected pixels from 0 to 1000");
    case JobProblem::page:
      throw py::value_error("page_mm: expected (width, height) in millimetres, " + page_mm_range());
    case JobProblem::vector_only:
      throw py::value_error("plot, page_mm and background are for .svg and .pdf");
    case JobProblem::plot_raster: throw py::value_error("plot is for .svg and .pdf only");
    case JobProblem::plot_background:
      throw py::value_error(
          "a plotter drawing has no raster under its lines: background=True "
          "contradicts plot");
    case JobProblem::dual_plot:
      throw py::value_error("plot draws one view; the dual viewport has no plotter drawing");
    default:  // names the file, whose name may not be UTF-8
      PyErr_SetObject(PyExc_ValueError, path_text(error).ptr());
      throw py::error_already_set();
  }
}

// The notes of a call that returns no list of them, as warnings.
void warn_notes(const std::vector<std::string> &notes) {
  for (const std::string &note : notes)
    if (PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 1) != 0) throw py::error_already_set();
}

// Draws the settled frame of the mesh as orvex-render does, at the job's
// size fitted to the context, then runs `after` on the drawing thread with
// the frame, the renderer's until the next drawing. `notes` gets the
// fitting's; the library's notes on the call, a blank drawing's among
// them, are warned. A mesh far from unit size draws from its unit copy;
// `length_exponent` then gets the power of two that the frame's mesh
// coordinates are divided by. Raises ValueError for a view that cannot be
// drawn or a mesh too small to draw, RuntimeError when there is no GL
// context and MemoryError when the driver ran out of memory.
template <class After>
void draw_frame_of(MeshHolder &h, const DrawOptions &opts, const PyView *view, const RenderJob &job,
                   OffscreenRequest req, std::vector<std::string> &notes, After &&after,
                   int *length_exponent = nullptr) {
  if (const CheckedJob checked = check_render_job(job); !checked.ok())
    raise_for(checked.problem, checked.error);
  CollectedMessages messages;
  std::string error, empty;
  bool drawn = false, usable = true, too_small = false;
  {
    auto lock = lock_mesh(h);
    retire_viewed_arrays(h, true);
    py::gil_scoped_release nogil;
    ensure_drawable(h);
    MeshScales *scales = nullptr;
    Polyx *mesh = drawn_mesh(h, scales);
    too_small = mesh == nullptr;
    if (mesh) {
      if (length_exponent) *length_exponent = scales->length_exponent;
      req.feature_scale = scales->feature_scale;
      const Polyx::BSphere &sphere = mesh->bounding_sphere;
      if (view)
        req.xf = rescale_view(view->xf, scales->length_exponent);
      else
        req.xf = default_view_xf(sphere.center, sphere.radius, opts.field_of_view);
      // A view that the viewer would refuse draws a blank image: a script
      // hears of it rather than getting one.
      usable = view_is_usable(req.xf, sphere.center);
      // After the view: what opts draws may renew the sphere, which the view
      // is not chosen from (a frame made it as the view's first frame drew).
      prepare_for_drawing(*mesh, opts, *scales);
      req.direction_length = scales->direction_length;
    }
    if (mesh && usable)
      run_on_gl_thread([&](OffscreenRenderer &renderer) {
        DrawingLimits limits;
        if (!renderer.limits(job.width, job.height, &limits, &error)) return;
        const CheckedJob fitted = check_render_job(job, limits);
        notes = fitted.notes;
        req.width = fitted.job.width;
        req.height = fitted.job.height;
        drawn = renderer.draw(*mesh, opts, req, &error);
        if (!drawn) return;
        after(renderer.frame());
        empty = empty_drawing_note(*mesh, opts, renderer.frame().frame.render.lines);
      });
    // Said from this thread, whose messages the call collects.
    if (!empty.empty()) emit_message(MessageKind::note, empty + "\n");
  }
  if (too_small) {
    char text[160];
    snprintf(text, sizeof text,
             "the mesh is too small to draw: below %g across, its float positions lose their "
             "precision",
             (double)FLT_MIN);
    throw py::value_error(text);
  }
  if (!usable)
    throw py::value_error("the view cannot be drawn (singular, not finite or too large)");
  if (drawn) {
    messages.warn();
    return;
  }
  if (error.find("out of memory") != std::string::npos) {
    PyErr_SetString(PyExc_MemoryError, error.c_str());
    throw py::error_already_set();
  }
  throw std::runtime_error(error);
}

template <class T>
py::array numpy_of(std::vector<T> &&v, std::vector<py::ssize_t> shape);

py::array render(MeshHolder &h, const DrawOptions *opts_arg, const py::object &view_obj,
                 const py::object &size_obj) {
  const DrawOptions &opts = options_or_default(opts_arg);
  const std::optional<PyView> view_given = view_arg(view_obj);
  const PyView *view = view_given ? &*view_given : nullptr;
  // Filled on the drawing thread, which may not make Python objects, at
  // the size drawn.
  std::vector<uint8_t> image;
  int width = 0, height = 0;
  std::vector<std::string> notes;
  draw_frame_of(h, opts, view, job_of(size_arg(size_obj), opts), OffscreenRequest(), notes,
                [&](const OffscreenFrame &f) {
                  width = f.width;
                  height = f.height;
                  const size_t row = size_t(width) * 3;
                  image.resize(row * height);
                  // GL reads the bottom row first; images start at the top.
                  for (int y = 0; y < height; y++)
                    std::copy_n(f.rgb.data() + size_t(height - 1 - y) * row, row,
                                image.data() + size_t(y) * row);
                });
  warn_notes(notes);
  return numpy_of(std::move(image), {height, width, 3});
}

// Accepts None, "auto" and real booleans. The integers 0 and 1 are not booleans here and raise.
Background background_of(const py::object &b) {
  if (b.is_none()) return Background::automatic;
  if (py::isinstance<py::str>(b) && b.cast<std::string>() == "auto") return Background::automatic;
  if (py::isinstance<py::bool_>(b)) return b.cast<bool>() ? Background::always : Background::never;
  throw py::value_error("background: expected \"auto\", True or False");
}

std::vector<std::string> render_to_file(MeshHolder &h, const py::object &path_arg,
                                        const DrawOptions *opts_arg, const py::object &view_obj,
                                        const py::object &size_obj, const py::object &background,
                                        bool plot, double tolerance, const py::object &page_mm,
                                        bool keep_short_paths) {
  const DrawOptions &opts = options_or_default(opts_arg);
  const std::optional<PyView> view_given = view_arg(view_obj);
  const PyView *view = view_given ? &*view_given : nullptr;
  RenderJob job = job_of(size_arg(size_obj), opts);
  // One path or several, all written from one frame.
  if (py::isinstance<py::list>(path_arg) || py::isinstance<py::tuple>(path_arg)) {
    for (py::handle p : path_arg) job.outputs.push_back(path_string(p));
  } else {
    job.outputs.push_back(path_string(path_arg));
  }
  if (job.outputs.empty()) throw py::value_error("render_to_file: no path given");
  job.background = background_of(background);
  job.plot = plot;
  job.tolerance = tolerance;
  job.keep_short_paths = keep_short_paths;
  if (!page_mm.is_none()) {
    const auto mm = page_mm.cast<std::pair<double, double>>();
    // A page given is checked whole: (0, 0) is not the job's "no page".
    if (!page_mm_ok(mm.first, mm.second)) raise_for(JobProblem::page, "");
    job.page_mm[0] = mm.first;
    job.page_mm[1] = mm.second;
  }
  const CheckedJob checked = check_render_job(job);
  raise_for(checked.problem, checked.error);
  const std::vector<std::string> &paths = job.outputs, &formats = checked.formats;
  OffscreenRequest req;
  req.depth = req.export_frames = checked.vector;
  req.background = job.background;
  req.plot = plot;
  VectorFileSettings settings;
  settings.plot = plot;
  settings.tolerance = tolerance;
  settings.keep_short_paths = job.keep_short_paths;
  settings.page_mm[0] = job.page_mm[0];
  settings.page_mm[1] = job.page_mm[1];

  std::string failed, error;
  std::vector<std::string> notes;
  draw_frame_of(h, opts, view, job, req, notes, [&](const OffscreenFrame &f) {
    notes.insert(notes.end(), f.notes.begin(), f.notes.end());
    for (size_t i = 0; i < paths.size() && failed.empty(); i++) {
      VectorReport report;
      if (!write_offscreen_file(paths[i], formats[i], h.mesh, opts, f, settings, &error, &report)) {
        failed = paths[i];
        break;
      }
      notes.insert(notes.end(), report.notes.begin(), report.notes.end());
      if ((formats[i] == "svg" || formats[i] == "pdf") && report.paths == 0)
        notes.push_back(paths[i] + " holds no line: none of the kinds drawn shows");
    }
  });
  if (!failed.empty()) {
    PyErr_SetObject(
        PyExc_OSError,
        path_text("cannot write " + failed + (error.empty() ? "" : ": " + error)).ptr());
    throw py::error_already_set();
  }
  return notes;
}

// ---------------------------------------------------------------- [lines]

// One kind's segments, flat, in drawing order.
struct KindLines {
  // Each segment adds two ends: 6 floats to world, 4 to image, 6 to color and 2 to alpha. width
  // gets one value per segment, so its length is the number of segments.
  std::vector<float> world, image, color, alpha, width;
  // One flag per segment. The elements are packed bits, so this vector cannot be lent to NumPy as
  // the others are.
  std::vector<bool> visible;
};

// p in window coordinates of the frame's main view (y from the bottom, z
// the depth buffer's 0..1); false behind the eye.
bool to_window(const OffscreenFrame &f, const point &p, Pixel &out) {
  const double *m = f.frame.main_view.modelview, *pm = f.frame.main_view.projection;
  double e[4], c[4];
  // Column-major product with p taken as (x, y, z, 1); the projection then gives the clip
  // coordinates c.
  for (int i = 0; i < 4; i++) e[i] = m[i] * p.x + m[4 + i] * p.y + m[8 + i] * p.z + m[12 + i];
  for (int i = 0; i < 4; i++)
    c[i] = pm[i] * e[0] + pm[4 + i] * e[1] + pm[8 + i] * e[2] + pm[12 + i] * e[3];
  // Leaves `out` untouched on failure, which add_batch relies on. The negated test also turns away
  // a NaN.
  if (!(c[3] > 0)) return false;
  // Divides by w and maps -1..1 to the window: at width 820, an x of 0.5 after the division lands
  // at 820 * 1.5 * 0.5 = 615.
  out = Pixel{f.width * (c[0] / c[3] + 1) * 0.5, f.height * (c[1] / c[3] + 1) * 0.5,
              (c[2] / c[3] + 1) * 0.5};
  return true;
}

void add_batch(const OffscreenFrame &f, const LineBuffer &buf, const LineBatch &b,
               const DepthImage &depth, KindLines &out) {
  for (size_t i = 0; i + 1 < b.count; i += 2) {
    const LineVertex *ends[2] = {&buf.vertices[b.first + i], &buf.vertices[b.first + i + 1]};
    for (const LineVertex *v : ends) {
      Pixel px{NAN, NAN, NAN};
      to_window(f, v->p, px);
      out.world.insert(out.world.end(), {v->p.x, v->p.y, v->p.z});
      out.image.insert(out.image.end(), {float(px.x), float(f.height - px.y)});
      out.color.insert(out.color.end(), {v->rgba[0], v->rgba[1], v->rgba[2]});
      out.alpha.push_back(v->rgba[3]);
    }
    out.width.push_back(b.width);
    // A segment crosses one triangle, so its middle speaks for all of it.
    Pixel mid;
    const bool seen =
        to_window(f, (ends[0]->p + ends[1]->p) * 0.5f, mid) && depth.sight(mid) != Sight::hidden;
    out.visible.push_back(seen);
  }
}

using LineKinds = std::vector<std::pair<std::string, KindLines>>;

void collect_lines(const OffscreenFrame &f, LineKinds &kinds) {
  const LinePassState &pass = f.frame.render.lines;
  const DepthImage depth{f.depth.data(), f.width, f.height};
  for (const LineBuffer *buf : {&pass.before_mesh, &pass.after_mesh, &pass.after_textured})
    for (const LineBatch &b : buf->batches) {
      // Hidden copies repeat the segments of their kind in a paler style.
      if (b.primitive != LineBatch::kLines || !b.depth_test) continue;
      const std::string kind = line_kind_name(b.kind);
      auto it =
          std::find_if(kinds.begin(), kinds.end(), [&](const auto &k) { return k.first == kind; });
      if (it == kinds.end()) it = kinds.insert(kinds.end(), {kind, KindLines()});
      add_batch(f, *buf, b, depth, it->second);
    }
}

// Hands the vector's memory to NumPy without copying it. The product of the shape's sides must
// equal the vector's length, which nothing checks here.
template <class T>
py::array numpy_of(std::vector<T> &&v, std::vector<py::ssize_t> shape) {
  // Moved to the heap so that the memory outlives this call; the capsule becomes the array's base
  // and deletes the vector once the last array using it is gone.
  auto *owned = new std::vector<T>(std::move(v));
  py::capsule free_it(owned, [](void *p) { delete static_cast<std::vector<T> *>(p); });
  return py::array_t<T>(shape, owned->data(), free_it);
}

py::dict extract_lines(MeshHolder &h, const DrawOptions *opts_arg, const py::object &view_obj,
                       const py::object &size_obj) {
  const DrawOptions &opts = options_or_default(opts_arg);
  const std::optional<PyView> view_given = view_arg(view_obj);
  const PyView *view = view_given ? &*view_given : nullptr;
  if (opts.dual_viewport) throw py::value_error("the dual viewport (key /) has no line extraction");
  OffscreenRequest req;
  req.depth = true;
  LineKinds kinds;
  std::vector<std::string> notes;
  int length_exponent = 0;
  draw_frame_of(
      h, opts, view, job_of(size_arg(size_obj), opts), req, notes,
      [&](const OffscreenFrame &f) { collect_lines(f, kinds); }, &length_exponent);
  warn_notes(notes);
  // Back in the script's units from those of the unit copy.
  if (length_exponent != 0)
    for (auto &kind : kinds)
      for (float &x : kind.second.world) x = std::ldexp(x, length_exponent);
  py::dict out;
  for (auto &[name, k] : kinds) {
    const py::ssize_t n = py::ssize_t(k.width.size());
    py::array_t<bool> visible(n);
    std::copy(k.visible.begin(), k.visible.end(), visible.mutable_data());
    py::dict d;
    d["world"] = numpy_of(std::move(k.world), {n, 2, 3});
    d["image"] = numpy_of(std::move(k.image), {n, 2, 2});
    d["color"] = numpy_of(std::move(k.color), {n, 2, 3});
    d["alpha"] = numpy_of(std::move(k.alpha), {n, 2});
    d["width"] = numpy_of(std::move(k.width), {n});
    d["visible"] = visible;
    out[py::str(name)] = d;
  }
  return out;
}

// Segments' image ends (S x 2 x 2) joined by the plot joiner into
// polylines, each an N x 2 array; a closed one repeats its first point at
// its end, so that every chain draws as it is.
py::list join_segments(const py::array_t<double, py::array::c_style | py::array::forcecast> &ends,
                       double tolerance) {
  if (ends.ndim() != 3 || ends.shape(1) != 2 || ends.shape(2) != 2)
    throw py::value_error("expected an S x 2 x 2 array of segment ends");
  auto e = ends.unchecked<3>();
  std::vector<Polyline> pieces(size_t(ends.shape(0)));
  for (py::ssize_t i = 0; i < ends.shape(0); i++)
    pieces[i].xy = {e(i, 0, 0), e(i, 0, 1), e(i, 1, 0), e(i, 1, 1)};
  std::vector<Polyline> chains;
  {
    py::gil_scoped_release nogil;
    chains = join_polylines(std::move(pieces), tolerance);
  }
  py::list out;
  for (Polyline &c : chains) {
    if (c.closed) c.xy.insert(c.xy.end(), {c.xy[0], c.xy[1]});
    const py::ssize_t n = py::ssize_t(c.points());
    out.append(numpy_of(std::move(c.xy), {n, 2}));
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- [binding]

void bind_drawing(py::module_ &m) {
  py::class_<PyView> v(m, "View", R"doc(
A view of a mesh: the 4 x 4 transform from mesh to eye coordinates (the eye
at the origin looking down -z, y up), as the viewer's view file holds it.)doc");
  v.def(py::init(&view_from_matrix), py::arg("matrix") = py::none(),
        "From a 4 x 4 matrix (row by row); the identity without one.");
  v.def_property(
      "matrix", &matrix_of,
      [](PyView &self, const py::object &mat) { self = view_from_matrix(mat); },
      "The 4 x 4 transform, a copy.");
  v.def_property_readonly(
      "eye",
      [](const PyView &self) {
        const point e = viewpoint_of(self.xf, point());
        py::array_t<float> a(3);
        std::copy(&e.x, &e.x + 3, a.mutable_data());
        return a;
      },
      "The eye position in mesh coordinates.");
  v.def_static("read", &read_view, py::arg("path"),
               "Reads a view file (four lines of four numbers): OSError when it cannot be "
               "opened, ValueError when it holds no view.");
  v.def(
      "write",
      [](const PyView &self, const py::object &path_obj) {
        const std::string path = path_string(path_obj);
        if (!write_view_file(path, self.xf)) {
          PyErr_SetObject(PyExc_OSError, path_text("cannot write the view file " + path).ptr());
          throw py::error_already_set();
        }
      },
      py::arg("path"), "Writes the view file, as the viewer's key x does.");
  v.def(
      "__eq__", [](const PyView &a, const PyView &b) { return a.xf == b.xf; }, py::is_operator());
  v.def("__repr__", [](const PyView &self) {
    return "orvex.View(" + py::repr(matrix_of(self).attr("tolist")()).cast<std::string>() + ")";
  });
  v.def(py::pickle(
      [](const PyView &self) { return std::vector<double>(self.xf.data(), self.xf.data() + 16); },
      [](const std::vector<double> &xf) {
        if (xf.size() != 16) throw py::value_error("View: 16 numbers expected");
        PyView out;
        std::copy(xf.begin(), xf.end(), out.xf.data());
        return out;
      }));

  v.def("project", &project, py::arg("points"), py::arg("size") = py::none(),
        py::arg("options") = nullptr,
        R"doc(Image pixels of mesh points: an N x 3 array in, N x 2 float64 out.

x right and y down from the top left corner, as extract_lines' image arrays
and the SVG, for a frame of this size (None: 820 x 700) and the options'
field_of_view (None: the default); NaN for a point not in front of the eye.)doc");
  m.def("look_at", &look_at, py::arg("eye"), py::arg("target"),
        py::arg("up") = std::array<double, 3>{0, 1, 0},
        "The view from eye towards target, with up pointing up in the picture (the y axis by "
        "default). ValueError when eye equals target or up is along the line of sight.");
  m.def("default_view", &default_view, py::arg("mesh"), py::arg("options") = nullptr,
        "The viewer's default view: the bounding sphere centred, seen along -z from "
        "3.5 / field_of_view radii.");
  m.def("initial_view", &initial_view, py::arg("mesh"), py::arg("options") = nullptr,
        py::arg("view_file") = py::none(),
        "The view the viewer and orvex-render open with: the view file (by default the "
        "mesh's name with .xf) when it reads and is usable, else the default view.");
  m.def("orbit", &orbit, py::arg("mesh"), py::arg("n"), py::arg("elevation") = 0.0,
        py::arg("options") = nullptr,
        "n views around the mesh, turned about its vertical axis in equal steps, "
        "`elevation` degrees from above; the first of elevation 0 is the default view.");

  m.def("render", &render, py::arg("mesh"), py::arg("options") = nullptr,
        py::arg("view") = py::none(), py::arg("size") = py::none(),
        R"doc(The frame of the mesh as an H x W x 3 uint8 array, top row first.

The same pixels as orvex-render's PNG of the same mesh, options (keys) and
view at this size. view is a View or a 4 x 4 array, None for the default
view; size is (width, height), None for 820 x 700. A side beyond what the
OpenGL can draw is clamped, with a UserWarning.)doc");
  m.def("render_to_file", &render_to_file, py::arg("mesh"), py::arg("path"),
        py::arg("options") = nullptr, py::arg("view") = py::none(), py::arg("size") = py::none(),
        py::kw_only(), py::arg("background") = "auto", py::arg("plot") = false,
        py::arg("tolerance") = 0.1, py::arg("page_mm") = py::none(),
        py::arg("keep_short_paths") = false,
        R"doc(Writes the frame as .png, .ppm, .svg or .pdf, as orvex-render does.

path may be a list: every file is written from the one frame. view is a
View or a 4 x 4 array, None for the default view; size is (width, height),
None for 820 x 700. For .svg and .pdf: background
("auto": the shading under the lines unless plain white; True; False), plot
(for a pen plotter), tolerance (its simplification, pixels), page_mm (the
page in millimetres), keep_short_paths (plot the paths shorter than the
pen's width, which it draws as dots; left out by default, with a note).
Returns the notes on what the file cannot show as the
frame does (a size clamped to what the OpenGL can draw among them).
ValueError for what orvex-render refuses; OSError when it cannot be written.)doc");
  m.def("extract_lines", &extract_lines, py::arg("mesh"), py::arg("options") = nullptr,
        py::arg("view") = py::none(), py::arg("size") = py::none(),
        "The frame's lines per kind as arrays (see orvex.extract_lines).");
  m.def("_join_segments", &join_segments, py::arg("ends"), py::arg("tolerance"),
        "S x 2 x 2 segment ends joined into polylines (see orvex.extract_lines' chains).");
  m.def(
      "_check_size",
      [](const py::int_ &w, const py::int_ &h) {
        int overflow[2] = {0, 0};
        const long long side[2] = {PyLong_AsLongLongAndOverflow(w.ptr(), &overflow[0]),
                                   PyLong_AsLongLongAndOverflow(h.ptr(), &overflow[1])};
        // A side beyond an int is beyond any job's.
        auto beyond = [&](int i) { return overflow[i] || side[i] < INT_MIN || side[i] > INT_MAX; };
        if (beyond(0) || beyond(1))
          throw py::value_error("size " + py::repr(w).cast<std::string>() + "x" +
                                py::repr(h).cast<std::string>() + ": " + size_problem(0, 0));
        const CheckedJob checked =
            check_render_job(job_of({int(side[0]), int(side[1])}, DrawOptions()));
        raise_for(checked.problem, checked.error);
      },
      py::arg("width"), py::arg("height"),
      "ValueError when render_to_file would refuse the size (orvex-batch's manifest check).");
  m.def(
      "_stop_drawing",
      [] {
        py::gil_scoped_release nogil;
        stop_gl_thread();
      },
      "Ends the drawing thread and its GL context (at exit).");
}
