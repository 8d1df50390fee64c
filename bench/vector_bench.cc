// The plotter output of the bunny's default drawing (glmark2-data's
// bunny.obj, or a torus of its size when it is absent), drawn at the
// viewer's default size in an EGL surfaceless context.
//   BM_floor         one pass over every point of the drawing, summing the
//                    lengths of its paths: what any work on the paths costs
//   BM_build         the drawing from the frame: projection, the depth test
//                    along every segment, chaining
//   BM_plot          joining, simplification (0.1 px) and ordering
// Counters of BM_plot: paths and points before and after (paths_before,
// points_before are the drawing's chained paths), the pen-up travel in
// pixels of the simplified paths in the drawing's order and after ordering
// (target: travel_ratio >= 3), and per_floor, its time over BM_floor's.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "lines/draw_options.h"
#include "lines/mesh_setup.h"
#include "lines/view.h"
#include "mesh/Polyx.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/headless_context.h"
#include "render/line_drawing.h"
#include "render/vector_export.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 820, kHeight = 700;
constexpr double kTolerance = 0.1;

// The frame and its drawing, made once.
struct Scene {
  bool ok = false;
  HeadlessContext context;
  Polyx *mesh = nullptr;
  DrawOptions opts;
  FrameState frame;
  std::vector<float> depth;
  int viewport[4] = {0, 0, kWidth, kHeight};
  VectorInput in;
  LineDrawing drawing;
};

Scene &scene() {
  static Scene *s = [] {
    Scene *sc = new Scene;
    if (!sc->context.create(kWidth, kHeight)) {
      fprintf(stderr, "vector_bench: %s\n", sc->context.error().c_str());
      return sc;
    }
    set_verbose(0);
    MeshScales scales;
    sc->mesh = open_mesh("/usr/share/glmark2/models/bunny.obj", scales);
    if (!sc->mesh) {
      sc->mesh = new Polyx(shapes::torus(1.0f, 0.3f, 250, 140));
      scales = prepare_mesh(*sc->mesh);
    }
    const Xform xf = default_view_xf(sc->mesh->bounding_sphere.center,
                                     sc->mesh->bounding_sphere.radius, sc->opts.field_of_view);
    Camera camera, camera_dual;
    FrameView view;
    view.xf = view.xf_dual = &xf;
    view.camera = &camera;
    view.camera_dual = &camera_dual;
    view.feature_scale = scales.feature_scale;
    const int area[4] = {0, 0, kWidth, kHeight};
    draw_settled_frame(*sc->mesh, sc->opts, view, area, sc->frame);
    sc->depth.resize((size_t)kWidth * kHeight);
    glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, sc->depth.data());
    VectorInput &in = sc->in;
    in.pass = &sc->frame.render.lines;
    in.width = kWidth;
    in.height = kHeight;
    in.modelview = sc->frame.main_view.modelview;
    in.projection = sc->frame.main_view.projection;
    in.viewport = sc->viewport;
    in.depth = sc->depth.data();
    in.mesh = sc->mesh;
    in.options = &sc->opts;
    in.plot = true;
    in.plot_tolerance = kTolerance;
    sc->drawing = build_line_drawing(in);
    sc->ok = true;
    return sc;
  }();
  return *s;
}

double path_lengths(const LineDrawing &d) {
  double total = 0;
  for (const LineLayer &layer : d.layers)
    for (const LinePart &part : layer.parts)
      for (const StyledPath &p : part.paths)
        for (size_t i = 2; i < p.line.xy.size(); i += 2)
          total += std::hypot(p.line.xy[i] - p.line.xy[i - 2], p.line.xy[i + 1] - p.line.xy[i - 1]);
  return total;
}

double floor_seconds = 0;

void BM_floor(benchmark::State &state) {
  Scene &s = scene();
  if (!s.ok) {
    state.SkipWithError("no headless OpenGL context");
    return;
  }
  double best = 1e30;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize(path_lengths(s.drawing));
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(t);
    best = std::min(best, t);
  }
  floor_seconds = best;
}

void BM_build(benchmark::State &state) {
  Scene &s = scene();
  if (!s.ok) {
    state.SkipWithError("no headless OpenGL context");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(build_line_drawing(s.in));
}

void BM_plot(benchmark::State &state) {
  Scene &s = scene();
  if (!s.ok) {
    state.SkipWithError("no headless OpenGL context");
    return;
  }
  VectorReport report;
  size_t paths = 0, points = 0;
  double total = 0;
  for (auto _ : state) {
    LineDrawing d = s.drawing;  // outside the timed part
    report = VectorReport();
    const Clock::time_point t0 = Clock::now();
    prepare_for_plot(d, kTolerance, /*keep_short_paths=*/false, report);
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(t);
    total += t;
    paths = points = 0;
    for (const LineLayer &layer : d.layers)
      for (const LinePart &part : layer.parts) {
        paths += part.paths.size();
        for (const StyledPath &p : part.paths) points += p.line.points();
      }
  }
  state.counters["paths_before"] = (double)report.plot_paths_before;
  state.counters["paths_after"] = (double)paths;
  state.counters["points_before"] = (double)report.plot_points_before;
  state.counters["points_after"] = (double)points;
  state.counters["travel_before"] = report.travel_before;
  state.counters["travel_after"] = report.travel_after;
  state.counters["travel_ratio"] = report.travel_before / std::max(report.travel_after, 1e-9);
  if (floor_seconds > 0) state.counters["per_floor"] = total / state.iterations() / floor_seconds;
}

BENCHMARK(BM_floor)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_build)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plot)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
