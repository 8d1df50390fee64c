#include "lines/mesh_setup.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "lines/draw_options.h"
#include "lines/polyx_names.h"
#include "mesh/parallel.h"
#include "mesh/progress.h"
#include "mesh/structure/orientation.h"

namespace orvex {

using namespace polyx;

float compute_feature_scale(Polyx &mesh) {
  // Each call samples from the generator's start, so that a mesh gets the
  // same scale however many meshes a process has prepared before it (a
  // front end that prepares one mesh samples as it always did).
  uint32_t lcg_seed = 0;
  const size_t nv = mesh.vertices.size();
  size_t n = std::min<size_t>(mesh.k1.size(), 500);
  if (nv == 0) n = 0;
  std::vector<float> samples;
  samples.reserve(2 * n);
  for (size_t i = 0; i < n; i++) {
    lcg_seed = lcg_seed * 1664525u + 1013904223u;
    size_t idx = lcg_seed % (uint32_t)nv;
    // A not-a-number curvature would break the ordering that the selection
    // below needs; such samples carry no scale anyway.
    if (!std::isnan(mesh.k1[idx])) samples.push_back(std::fabs(mesh.k1[idx]));
    if (!std::isnan(mesh.k2[idx])) samples.push_back(std::fabs(mesh.k2[idx]));
  }
  mesh.ensure_bounding_sphere();
  const float limit = 0.05f * mesh.bounding_sphere.radius;
  // Without samples there is no percentile: the radius limit is the scale.
  if (samples.empty()) return limit;
  size_t m = (size_t)(int)(samples.size() * 0.1f);
  std::nth_element(samples.begin(), samples.begin() + m, samples.end());
  float candidate = 0.01f / samples[m];
  // A zero percentile gives an infinite candidate and so the limit.
  return candidate <= limit ? candidate : limit;
}

namespace {

// From this many faces and threads the strips are built beside the rest of
// the start-up geometry: with fewer faces, handing the rest to another
// thread saves little or nothing; with fewer threads, the rest slowed by
// sharing the cores with the builder can lose what the overlap saves.
constexpr size_t kBesideFaces = 1 << 17;
constexpr int kBesideThreads = 4;

// The direction fields have the length that a new orvex-render's image had
// when every frame sampled on from where the sampling before it stopped:
// the start-up sampled once (the smoothing width), then each frame once,
// and the image was the third frame, as it is when the depth settles at
// once.
constexpr int kSamplingsBeforeDirections = 3;

// Vertices per piece of the bounding-box scan and of the rescaling: a few
// comparisons or products each, so only large meshes go parallel.
constexpr size_t kBoxBlock = 1 << 16;
constexpr polyx::parallel::Cutover kBoxCutover = {2 * kBoxBlock, 1 << 20};

// The size exponents drawn as they are; the bunny draws the same bits from
// 2^-5 to 2^24 across, with every kind of line. Beyond, some absolute
// tolerance or a squared length or derivative leaving the float range
// begins to show.
constexpr int kUnitExponentMin = -4, kUnitExponentMax = 20;

// Divides positions and bounding records by 2^e, which changes no bits
// beyond the exponents: the shape, and so the picture, stay as they were.
void rescale_positions(Polyx &mesh, int e) {
  std::vector<point> &v = mesh.vertices;
  polyx::parallel::for_range(v.size(), kBoxBlock, kBoxCutover, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++)
      for (int k = 0; k < 3; k++) v[i][k] = std::ldexp(v[i][k], -e);
  });
  for (int k = 0; k < 3; k++) {
    mesh.bounding_box.min[k] = std::ldexp(mesh.bounding_box.min[k], -e);
    mesh.bounding_box.max[k] = std::ldexp(mesh.bounding_box.max[k], -e);
    mesh.bounding_sphere.center[k] = std::ldexp(mesh.bounding_sphere.center[k], -e);
  }
  mesh.bounding_sphere.radius = std::ldexp(mesh.bounding_sphere.radius, -e);
  mesh.bump_revision();
}

// The start-up geometry after the strips. `sphere_message` is what finding
// a bounding sphere already found said, given out where it would have been.
void surface_geometry(Polyx &mesh, const std::string &sphere_message) {
  if (!sphere_message.empty()) log_progress("%s", sphere_message.c_str());
  mesh.ensure_bounding_sphere();
  mesh.ensure_normals();
  mesh.ensure_curvatures();
  mesh.ensure_curv_derivs();
}

// The strip builder is serial, and the rest reads the same faces and writes
// other arrays, so the rest runs beside it (and beside the connectivity
// tables the builder starts with) as a task that the other threads take
// up, its messages held back until the strips' are out: the same arrays
// and the same messages as in turn, and failures in their order.
void strips_beside_surface_geometry(Polyx &mesh, const std::string &sphere_message) {
  std::string held;
  std::exception_ptr strips_failed, rest_failed;
  polyx::parallel::invoke(
      [&] {
        try {
          mesh.ensure_strips();
        } catch (...) {
          strips_failed = std::current_exception();
        }
      },
      [&] {
        const ProgressCapture capture(held);
        try {
          surface_geometry(mesh, sphere_message);
        } catch (...) {
          rest_failed = std::current_exception();
        }
      });
  // In turn, a failure of the strips would have come before anything else.
  if (strips_failed) std::rethrow_exception(strips_failed);
  log_progress("%s", held.c_str());
  if (rest_failed) std::rethrow_exception(rest_failed);
}

}  // namespace

int size_exponent(const Polyx &mesh) {
  const std::vector<point> &v = mesh.vertices;
  auto finite = [](const point &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  };
  // As the bounding sphere does, only finite positions count.
  const auto first = std::find_if(v.begin(), v.end(), finite);
  if (first == v.end()) return 0;
  const std::array<point, 2> start = {*first, *first};
  std::vector<std::array<point, 2>> boxes((v.size() + kBoxBlock - 1) / kBoxBlock, start);
  polyx::parallel::for_range(v.size(), kBoxBlock, kBoxCutover, [&](size_t begin, size_t end) {
    std::array<point, 2> &b = boxes[begin / kBoxBlock];
    for (size_t i = begin; i < end; i++) {
      if (!finite(v[i])) continue;
      for (int k = 0; k < 3; k++) {
        b[0][k] = std::min(b[0][k], v[i][k]);
        b[1][k] = std::max(b[1][k], v[i][k]);
      }
    }
  });
  double side = 0;
  for (int k = 0; k < 3; k++) {
    float lo = start[0][k], hi = start[1][k];
    for (const std::array<point, 2> &b : boxes) {
      lo = std::min(lo, b[0][k]);
      hi = std::max(hi, b[1][k]);
    }
    side = std::max(side, (double)hi - (double)lo);
  }
  // A mesh of one point has no size to rescale.
  if (!(side > 0)) return 0;
  return std::ilogb(side);
}

int length_exponent_for(int size_exponent) {
  return size_exponent >= kUnitExponentMin && size_exponent <= kUnitExponentMax ? 0 : size_exponent;
}

MeshScales prepare_mesh(Polyx &mesh, MeshUnits units) {
  MeshScales scales;
  // The sphere is found before the rescaling, so that its message gives
  // the file's units; the message waits for its turn after the strips'.
  std::string sphere_message;
  if (units == MeshUnits::rescale_extremes) {
    scales.length_exponent = length_exponent_for(size_exponent(mesh));
    if (scales.length_exponent != 0) {
      {
        const ProgressCapture capture(sphere_message);
        mesh.ensure_bounding_sphere();
      }
      rescale_positions(mesh, scales.length_exponent);
    }
  }
  // Beside each other only where no progress bar could show: a bar would
  // follow the other step's message.
  const bool beside = mesh.strips.empty() && mesh.faces.size() >= kBesideFaces &&
                      polyx::num_threads() >= kBesideThreads && !progress_bars_possible();
  if (beside) {
    strips_beside_surface_geometry(mesh, sphere_message);
  } else {
    mesh.ensure_strips();
    surface_geometry(mesh, sphere_message);
  }
  scales.feature_scale = compute_feature_scale(mesh);
  mesh.ensure_faces();
  scales.smoothing_sigma = 0.5f * mesh.feature_size();
  return scales;
}

void prepare_for_drawing(Polyx &mesh, const DrawOptions &opts, MeshScales &scales) {
  mesh.ensure_strips();
  if (!mesh.bounding_sphere.valid && mesh.bounding_sphere.radius == 0)
    mesh.ensure_bounding_sphere();
  mesh.ensure_normals();
  mesh.ensure_curvatures();
  mesh.ensure_curv_derivs();
  // Built here only when drawn, as the frames once built them, so that a
  // drawing without them prints what it always printed.
  if (opts.draw_apparent_ridges) mesh.ensure_vertex_faces();
  if (opts.draw_boundaries) {
    mesh.ensure_faces();
    mesh.ensure_across_edge();
  }
  // The levels span the mesh as it is, while the camera keeps the sphere
  // an operation left.
  if (opts.draw_topo_lines && opts.num_topo_lines >= 1) mesh.ensure_bounding_sphere();
  if (scales.direction_revision != mesh.revision) {
    mesh.ensure_faces();
    scales.direction_length =
        0.5f * mesh.feature_size(mesh.feature_size_seed(kSamplingsBeforeDirections));
    scales.direction_revision = mesh.revision;
  }
}

Polyx *open_mesh(const char *filename, MeshScales &scales, double *read_ms, bool mend) {
  const auto t0 = std::chrono::steady_clock::now();
  Polyx *mesh = Polyx::read_mesh(filename);
  if (read_ms)
    *read_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!mesh) return nullptr;
  if (size_exponent(*mesh) < FLT_MIN_EXP - 1) {
    log_message(MessageKind::error,
                "%s: the mesh is too small to draw: below %g across, its float positions lose "
                "their precision\n",
                filename, (double)FLT_MIN);
    delete mesh;
    return nullptr;
  }
  if (mend) mend_mesh(*mesh, strcmp(filename, "-") == 0 ? "standard input" : filename);
  scales = prepare_mesh(*mesh, MeshUnits::rescale_extremes);
  return mesh;
}

bool mesh_has_colors(const Polyx &mesh) {
  return !mesh.colors.empty() && mesh.colors.size() == mesh.vertices.size();
}

bool mesh_op_for_key(KeyAction action, MeshOp &op) {
  switch (action) {
    case KeyAction::smooth_mesh: op = MeshOp::smooth_mesh; return true;
    case KeyAction::smooth_normals: op = MeshOp::smooth_normals; return true;
    case KeyAction::smooth_curv: op = MeshOp::smooth_curv; return true;
    case KeyAction::smooth_dcurv: op = MeshOp::smooth_dcurv; return true;
    case KeyAction::subdivide: op = MeshOp::subdivide; return true;
    default: return false;
  }
}

void subdivide_and_recompute(Polyx &m, SubdivisionScheme scheme) {
  // Empties the derived attributes itself; the bounding sphere keeps its
  // centre and radius.
  m.subdivide_mesh(scheme);
  m.ensure_strips();
  m.ensure_normals();
  m.ensure_point_areas();
  m.ensure_curvatures();
  m.ensure_curv_derivs();
}

bool run_mesh_op(Polyx &m, MeshOp op, MeshScales &scales) {
  bool positions_changed = false;
  switch (op) {
    case MeshOp::smooth_mesh:
      m.smooth_mesh(scales.smoothing_sigma);
      positions_changed = true;
      m.clear_derived(Polyx::Stale::geometry);
      m.ensure_normals();
      m.ensure_curvatures();  // recomputes the point areas first
      m.ensure_curv_derivs();
      break;
    case MeshOp::smooth_normals:
      m.smooth_normals(scales.smoothing_sigma);
      m.clear_derived(Polyx::Stale::curvatures);
      m.ensure_curvatures();
      m.ensure_curv_derivs();
      break;
    case MeshOp::smooth_curv:
      m.smooth_curvatures(scales.smoothing_sigma);
      m.clear_derived(Polyx::Stale::curv_derivs);
      m.ensure_curv_derivs();
      break;
    case MeshOp::smooth_dcurv: m.smooth_curv_derivs(scales.smoothing_sigma); break;
    case MeshOp::subdivide:
      subdivide_and_recompute(m, SubdivisionScheme::loop_fixed_weights);
      positions_changed = true;
      break;
  }
  // Each smoothing is 10 % wider than the one before.
  if (op != MeshOp::subdivide) scales.smoothing_sigma *= 1.1f;
  return positions_changed;
}

std::vector<SkippedKey> replay_keys(const std::string &keys, Polyx &mesh, DrawOptions &opts,
                                    MeshScales &scales) {
  std::vector<SkippedKey> skipped;
  for (unsigned char c : keys) {
    const KeyAction action = apply_key(opts, c, mesh_has_colors(mesh));
    MeshOp op;
    if (mesh_op_for_key(action, op)) {
      // Nothing has been drawn yet, so no renderer holds the old mesh.
      run_mesh_op(mesh, op, scales);
      continue;
    }
    if (action == KeyAction::quit || action == KeyAction::save_view || action == KeyAction::capture)
      skipped.push_back({c, action});
  }
  return skipped;
}

}  // namespace orvex
