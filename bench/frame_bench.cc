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

#include "lines/line_pass.h"
#include "lines/line_pass_gl.h"
#include "mesh/Polyx.h"
#include "render/headless_context.h"
#include "tests/support/shapes.h"
#include "viewer/camera.h"
#include "viewer/redraw.h"
#include "viewer/startup.h"
#include "viewer/viewer_state.h"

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

// The start-up computations of the viewer, once per mesh.
Polyx *prepared(int which) {
  static Polyx *meshes[2] = {nullptr, nullptr};
  if (!meshes[which]) {
    set_verbose(0);
    Polyx *m = nullptr;
    if (which == 0) m = Polyx::read_mesh("/usr/share/glmark2/models/bunny.obj");
    if (!m) m = new Polyx(which == 0 ? shapes::torus(1.0f, 0.3f, 250, 140)
                                     : shapes::torus(1.0f, 0.3f, 1000, 500));
    m->ensure_strips();
    m->ensure_bounding_sphere();
    m->ensure_curv_derivs();
    meshes[which] = m;
  }
  return meshes[which];
}

void select(Polyx *m, bool every_line) {
  viewer = ViewerState();
  viewer.mesh = m;
  viewer.feature_scale = compute_feature_scale(*m);
  default_view_xf(m->bounding_sphere.center, m->bounding_sphere.radius, viewer.field_of_view,
                  viewer.xf);
  if (every_line) {
    viewer.draw_exterior_silhouette = viewer.draw_suggestive_highlights = 1;
    viewer.draw_principal_highlights_r = viewer.draw_principal_highlights_v = 1;
    viewer.draw_ridges = viewer.draw_valleys = viewer.draw_apparent_ridges = 1;
    viewer.draw_k_zero = viewer.draw_h_zero = viewer.draw_dwkr = 1;
    viewer.draw_boundaries = viewer.draw_isophotes = viewer.draw_topo_lines = 1;
  }
}

void BM_Frame(benchmark::State &state) {
  if (!context().width()) {
    state.SkipWithError("no headless OpenGL context");
    return;
  }
  select(prepared(int(state.range(0))), state.range(1) != 0);
  Polyx &mesh = *viewer.mesh;
  LinePassState &pass = line_pass_state();
  static Camera cam;
  double fields = 0, extraction = 0, submit = 0, lines = 0, finish = 0;
  long frame_allocations = 0;
  int frames = 0;
  for (auto _ : state) {
    const long allocs0 = allocations.load();
    const Clock::time_point t0 = Clock::now();
    viewer.viewpos = viewpoint_of(viewer.xf, viewer.viewpos);
    glViewport(0, 0, context().width(), context().height());
    cam.setup(transform_point(viewer.xf, mesh.bounding_sphere.center), mesh.bounding_sphere.radius);
    clear_screen();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixd(viewer.xf);

    const Clock::time_point t1 = Clock::now();
    compute_view_fields(mesh, viewer, pass.fields, viewer.texture_mapping);
    const double f = ms_since(t1);
    const Clock::time_point t2 = Clock::now();
    build_line_pass(mesh, viewer, pass, false);
    const double e = ms_since(t2);
    const long our_allocations = allocations.load() - allocs0;
    const Clock::time_point t3 = Clock::now();
    SubmitTiming split;
    submit_line_pass(pass, &split);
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
