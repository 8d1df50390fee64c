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
// The floor is the least a frame of the mesh costs on this GL: its
// triangles from buffer objects, one draw, depth-tested, measured in the
// same context right after each frame; frame/floor is the ratio. Each case
// runs on one thread and on all (the third argument), so that the two
// frame times of one run can be compared.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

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
#include "mesh/parallel.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/headless_context.h"
#include "render/line_pass_gl.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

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
// it keeps in the context (its surface buffers, textures and pass): once per mesh.
struct Prepared {
  Polyx *mesh = nullptr;
  MeshScales scales;
  RenderState render;
  unsigned buffers[2] = {0, 0};  // the floor's vertices and triangles
};

Prepared &prepared(int which) {
  static Prepared meshes[2];
  Prepared &p = meshes[which];
  if (!p.mesh) {
    set_verbose(0);
    if (which == 0) p.mesh = Polyx::read_mesh("/usr/share/glmark2/models/bunny.obj");
    if (!p.mesh)
      p.mesh = new Polyx(which == 0 ? shapes::torus(1.0f, 0.3f, 250, 140)
                                    : shapes::torus(1.0f, 0.3f, 1000, 500));
    p.scales = prepare_mesh(*p.mesh);
  }
  return p;
}

// The floor's draw: the faces as triangles from buffer objects, plain white.
double floor_frame(Prepared &p, const Xform &xf, const double projection[16]) {
  Polyx &m = *p.mesh;
  if (!p.buffers[0]) {
    glGenBuffers(2, p.buffers);
    glBindBuffer(GL_ARRAY_BUFFER, p.buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, m.vertices.size() * sizeof(point), m.vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, m.faces.size() * sizeof(Face), m.faces.data(),
                 GL_STATIC_DRAW);
  }
  glFinish();
  const Clock::time_point t0 = Clock::now();
  glClearColor(1, 1, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(xf.data());
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_CULL_FACE);
  glColor3f(1, 1, 1);
  glBindBuffer(GL_ARRAY_BUFFER, p.buffers[0]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.buffers[1]);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  glDrawElements(GL_TRIANGLES, GLsizei(3 * m.faces.size()), GL_UNSIGNED_INT, nullptr);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDisable(GL_CULL_FACE);
  glFinish();
  return ms_since(t0);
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
  const int threads = state.range(2) ? int(state.range(2)) : polyx::default_num_threads();
  const int saved_threads = polyx::num_threads();
  polyx::set_num_threads(threads);
  Prepared &prep = prepared(int(state.range(0)));
  Polyx &mesh = *prep.mesh;
  const DrawOptions opts = line_set(state.range(1) != 0);
  const Xform xf =
      default_view_xf(mesh.bounding_sphere.center, mesh.bounding_sphere.radius, opts.field_of_view);
  LinePassState &pass = prep.render.lines;
  View view;
  static Camera cam;
  double fields = 0, extraction = 0, submit = 0, lines = 0, finish = 0, floor = 0, frame = 0;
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
    glMultMatrixd(xf.data());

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
    const double whole = ms_since(t0);
    state.SetIterationTime(whole / 1000);
    double projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    const double floor_ms = floor_frame(prep, xf, projection);
    // The first two frames grow the buffers, fill the surface buffers and
    // make the textures; from then on a frame should allocate nothing.
    if (frames++ > 1) {
      fields += f;
      extraction += e;
      submit += s;
      lines += split.lines_ms;
      finish += fin;
      frame += whole;
      floor += floor_ms;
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
  state.counters["floor_ms"] = floor / n;
  state.counters["frame/floor"] = frame / (floor > 0 ? floor : 1);
  state.counters["threads"] = threads;
  polyx::set_num_threads(saved_threads);
}
// Args: mesh (0: 70k faces, 1: 1M faces), lines (0: default, 1: every kind),
// threads (1, or 0 for all).
BENCHMARK(BM_Frame)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 0}})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
