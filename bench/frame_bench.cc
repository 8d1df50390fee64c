// Frame time of the viewer without a window: an EGL surfaceless context
// draws into a framebuffer object of the default window size, so that the
// split of a frame can be measured where no X server runs.
//
// For each mesh (the 70k-face bunny of glmark2-data, or a torus of that
// size when it is absent, and a 1M-face torus) and each line set (the
// default lines, and every line kind on), a frame is split into:
//   fields      compute_view_fields
//   extraction  the rest of build_line_pass (every line kind into batches)
//   submit      the GL side: the recorded lines, the shaded mesh, textures
//     lines     of which the submission of the recorded line batches
//   finish      glFinish, standing in for the buffer swap
// The counters give each part in ms, lines / extraction (target <= 2), and
// the heap allocations of the CPU side of a frame (fields and extraction)
// once the buffers have grown (target 0). The GL side is not counted: the
// driver's shader compiler allocates through the same operator new.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "lines/draw_options.h"
#include "lines/line_pass.h"
#include "lines/mesh_setup.h"
#include "lines/view.h"
#include "mesh/Polyx.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/headless_context.h"
#include "render/line_pass_gl.h"
#include "tests/support/shapes.h"

static std::atomic<long> allocations{0};

// Every allocation is counted; the pair is malloc and free, which g++ cannot
// see through the replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

HeadlessContext &context() {
  static HeadlessContext ctx;
  static bool made = [] {
    if (!ctx.create(820, 700)) fprintf(stderr, "frame_bench: %s\n", ctx.error().c_str());
    return true;
  }();
  (void)made;
  return ctx;
}

// A mesh after the start-up sequence of every front end, and what drawing
// it keeps in the context (its display list, textures and pass): once per mesh.
struct Prepared {
  Polyx *mesh = nullptr;
  MeshScales scales;
  RenderState render;
};

Prepared &prepared(int which) {
  static Prepared meshes[2];
  Prepared &p = meshes[which];
  if (!p.mesh) {
    set_verbose(0);
    if (which == 0) p.mesh = Polyx::read_mesh("/usr/share/glmark2/models/bunny.obj");
    if (!p.mesh) p.mesh = new Polyx(which == 0 ? shapes::torus(1.0f, 0.3f, 250, 140)
                                               : shapes::torus(1.0f, 0.3f, 1000, 500));
    p.scales = prepare_mesh(*p.mesh);
  }
  return p;
}

DrawOptions line_set(bool every_line) {
  DrawOptions o;
  if (every_line) {
    o.draw_exterior_silhouette = o.draw_suggestive_highlights = 1;
    o.draw_principal_highlights_r = o.draw_principal_highlights_v = 1;
    o.draw_ridges = o.draw_valleys = o.draw_apparent_ridges = 1;
    o.draw_k_zero = o.draw_h_zero = o.draw_dwkr = 1;
    o.draw_boundaries = o.draw_isophotes = o.draw_topo_lines = 1;
  }
  return o;
}

void BM_Frame(benchmark::State &state) {
  if (!context().width()) {
    state.SkipWithError("no headless OpenGL context");
    return;
  }
  Prepared &prep = prepared(int(state.range(0)));
  Polyx &mesh = *prep.mesh;
  const DrawOptions opts = line_set(state.range(1) != 0);
  double xf[16];
  default_view_xf(mesh.bounding_sphere.center, mesh.bounding_sphere.radius, opts.field_of_view,
                  xf);
  LinePassState &pass = prep.render.lines;
  View view;
  static Camera cam;
  double fields = 0, extraction = 0, submit = 0, lines = 0, finish = 0;
  long frame_allocations = 0;
  int frames = 0;
  for (auto _ : state) {
    const long allocs0 = allocations.load();
    const Clock::time_point t0 = Clock::now();
    view = make_view(xf, opts, prep.scales.feature_scale, context().width(), context().height(),
                     view.viewpos);
    glViewport(0, 0, context().width(), context().height());
    cam.setup(transform_point(xf, mesh.bounding_sphere.center), mesh.bounding_sphere.radius);
    clear_screen(opts);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixd(xf);

    const Clock::time_point t1 = Clock::now();
    compute_view_fields(mesh, opts, view, pass.fields);
    const double f = ms_since(t1);
    const Clock::time_point t2 = Clock::now();
    build_line_pass(mesh, opts, view, pass, false);
    const double e = ms_since(t2);
    const long our_allocations = allocations.load() - allocs0;
    const Clock::time_point t3 = Clock::now();
    SubmitTiming split;
    submit_line_pass(mesh, opts, view, prep.render, &split);
    glPopMatrix();
    const double s = ms_since(t3);
    const Clock::time_point t4 = Clock::now();
    glFinish();
    const double fin = ms_since(t4);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    // The first two frames grow the buffers, compile the display list and
    // make the textures; from then on a frame should allocate nothing.
    if (frames++ > 1) {
      fields += f;
      extraction += e;
      submit += s;
      lines += split.lines_ms;
      finish += fin;
      frame_allocations += our_allocations;
    }
  }
  const int n = frames > 2 ? frames - 2 : 1;
  state.counters["fields_ms"] = fields / n;
  state.counters["extract_ms"] = extraction / n;
  state.counters["submit_ms"] = submit / n;
  state.counters["lines_ms"] = lines / n;
  state.counters["finish_ms"] = finish / n;
  state.counters["lines/extract"] = lines / (extraction > 0 ? extraction : 1);
  state.counters["allocs/frame"] = double(frame_allocations) / n;
  state.counters["faces"] = double(mesh.faces.size());
}
// Args: mesh (0: 70k faces, 1: 1M faces), lines (0: default, 1: every kind).
BENCHMARK(BM_Frame)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
