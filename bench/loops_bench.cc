// Every parallel loop of the library and of the line pass, on three meshes:
//   small  a torus of 1,024 faces;
//   70k    glmark2's bunny (69,451 faces);
//   1.1M   the bunny Loop-subdivided twice (1,111,216 faces).
// BM_loop/<loop>/<mesh> times one loop at the thread count the process gets
// by default, with nothing set: what a user gets. The loop's inputs are
// made outside the timed part of each iteration, its outputs emptied or
// thrown away there too. Reports
//   median_ms  the median of the iterations' times (the machines are shared:
//              the median shrugs off the runs that another program held up).
// One run says little about threads; scripts/bench --table runs it idle and
// with every CPU busy, each time as it is and confined to one CPU
// (taskset -c 0), and prints each loop's time on all threads over its time
// on one CPU. BM_loop/serial_floor/* is arithmetic on the calling thread
// alone, as long as a loop of the mesh's size: its ratio is what the
// machine gives one thread of a process that is not confined against one
// that is (a confined process can have a CPU to itself while the others
// share theirs). It uses only what the library has long offered, so that the
// same file built against an older tree measures that tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lines/draw_options.h"
#include "lines/line_pass.h"
#include "lines/mesh_setup.h"
#include "lines/view.h"
#include "lines/view_fields.h"
#include "mesh/Polyx.h"
#include "mesh/geometry/kdtree.h"
#include "mesh/geometry/point_cloud_normals.h"
#include "mesh/geometry/subdivision.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

namespace {

const char *const kBunny = "/usr/share/glmark2/models/bunny.obj";
const char *const kMeshNames[] = {"small", "70k", "1.1M"};

// A mesh as read (faces only) and the same with everything a frame reads.
struct Meshes {
  Polyx bare, prepared;
  View view;
  DrawOptions opts;
  float smoothing_sigma = 0;
};

// Mesh `which`, built once outside every timed loop; null when glmark2-data
// is absent.
Meshes *meshes(int which) {
  static std::unique_ptr<Meshes> made[3];
  static bool tried[3] = {false, false, false};
  if (!tried[which]) {
    tried[which] = true;
    set_verbose(0);
    Polyx bare;
    if (which == 0) {
      bare = shapes::torus(1.0f, 0.3f, 32, 16);
    } else {
      Polyx *read = Polyx::read_mesh(kBunny);
      if (!read) return nullptr;
      if (which == 2) {
        read->subdivide_mesh(SubdivisionScheme::loop_fixed_weights);
        read->subdivide_mesh(SubdivisionScheme::loop_fixed_weights);
      }
      bare.vertices = read->vertices;
      bare.faces = read->faces;
      delete read;
    }
    auto m = std::make_unique<Meshes>();
    m->bare = bare;
    m->prepared = bare;
    const MeshScales scales = prepare_mesh(m->prepared);
    m->prepared.ensure_vertex_faces();
    m->prepared.ensure_point_areas();
    const Polyx::BSphere &s = m->prepared.bounding_sphere;
    const Xform xf = default_view_xf(s.center, s.radius, m->opts.field_of_view);
    m->view = make_view(xf, m->opts, scales.feature_scale, 820, 700, s.center);
    m->smoothing_sigma = scales.smoothing_sigma;
    made[which] = std::move(m);
  }
  return made[which].get();
}

// One loop: `setup` makes the input of an iteration (untimed), `run` is the
// loop itself. Both get the meshes and a scratch mesh of the iteration.
struct Loop {
  const char *name;
  std::function<void(Meshes &, Polyx &)> setup, run;
};

void copy_prepared(Meshes &m, Polyx &t) { t = m.prepared; }
// The prepared mesh less what `loop` fills.
template <class Empty>
std::function<void(Meshes &, Polyx &)> prepared_without(Empty empty) {
  return [empty](Meshes &m, Polyx &t) {
    t = m.prepared;
    empty(t);
  };
}
void copy_bare(Meshes &m, Polyx &t) { t = m.bare; }
void connected(Meshes &m, Polyx &t) {
  t = m.bare;
  t.vertex_faces = m.prepared.vertex_faces;
  t.face_across_edge = m.prepared.face_across_edge;
}

// Arithmetic on registers only, a few normalisations a vertex, on the
// calling thread.
void serial_floor(const Polyx &m) {
  float sum = 0;
  for (const point &v : m.vertices) {
    vec p = v;
    for (int k = 0; k < 4; k++) p = normalized(cross(p, vec(0.3f, 0.5f, 0.7f)) + p);
    sum += p.x;
  }
  benchmark::DoNotOptimize(sum);
}

// The line kinds of a busy frame beside the default ones.
DrawOptions many_lines() {
  DrawOptions o;
  o.draw_suggestive_highlights = 1;
  o.draw_ridges = 1;
  o.draw_valleys = 1;
  o.draw_apparent_ridges = 1;
  o.draw_isophotes = 1;
  return o;
}

const std::vector<Loop> &loops() {
  static const std::vector<Loop> table = {
      {"serial_floor", [](Meshes &, Polyx &) {}, [](Meshes &m, Polyx &) { serial_floor(m.bare); }},
      {"normals", prepared_without([](Polyx &t) { t.normals.clear(); }),
       [](Meshes &, Polyx &t) { t.ensure_normals(); }},
      {"point_areas", prepared_without([](Polyx &t) { t.point_areas.clear(); }),
       [](Meshes &, Polyx &t) { t.ensure_point_areas(); }},
      {"curvatures", prepared_without([](Polyx &t) { t.clear_derived(Polyx::Stale::curvatures); }),
       [](Meshes &, Polyx &t) { t.ensure_curvatures(); }},
      {"curv_derivs", prepared_without([](Polyx &t) { t.curv_deriv.clear(); }),
       [](Meshes &, Polyx &t) { t.ensure_curv_derivs(); }},
      {"vertex_faces", copy_bare, [](Meshes &, Polyx &t) { t.ensure_vertex_faces(); }},
      {"across_edge",
       [](Meshes &m, Polyx &t) {
         copy_bare(m, t);
         t.vertex_faces = m.prepared.vertex_faces;
       },
       [](Meshes &, Polyx &t) { t.ensure_across_edge(); }},
      {"strips_with_tables", copy_bare, [](Meshes &, Polyx &t) { t.ensure_strips(); }},
      {"bounding_sphere", copy_bare, [](Meshes &, Polyx &t) { t.ensure_bounding_sphere(); }},
      {"loop_step", connected,
       [](Meshes &, Polyx &t) { t.subdivide_mesh(SubdivisionScheme::loop_fixed_weights); }},
      {"butterfly_step", connected,
       [](Meshes &, Polyx &t) {
         t.subdivide_mesh(SubdivisionScheme::butterfly_extraordinary_rules);
       }},
      {"kdtree", [](Meshes &, Polyx &) {},
       [](Meshes &m, Polyx &) {
         const KDtree tree(&m.bare.vertices[0].x, (int)m.bare.vertices.size());
         benchmark::DoNotOptimize(tree.root());
       }},
      {"point_cloud_normals",
       [](Meshes &m, Polyx &t) { t.normals.assign(m.bare.vertices.size(), vec()); },
       [](Meshes &m, Polyx &t) { point_cloud_normals(m.bare.vertices, t.normals); }},
      {"smooth_mesh", copy_prepared, [](Meshes &m, Polyx &t) { t.smooth_mesh(m.smoothing_sigma); }},
      {"view_fields", copy_prepared,
       [](Meshes &m, Polyx &t) {
         ViewFields fields;
         compute_view_fields(t, m.opts, m.view, fields);
       }},
      {"line_pass", copy_prepared,
       [](Meshes &m, Polyx &t) {
         LinePassState state;
         build_line_pass(t, m.opts, m.view, state);
       }},
      {"line_pass_many", copy_prepared,
       [](Meshes &m, Polyx &t) {
         LinePassState state;
         build_line_pass(t, many_lines(), m.view, state);
       }},
      {"startup", copy_bare, [](Meshes &, Polyx &t) { prepare_mesh(t); }},
      {"size_exponent", copy_bare,
       [](Meshes &, Polyx &t) { benchmark::DoNotOptimize(size_exponent(t)); }},
      // The same start-up on the mesh 2^40 times as large, which it rescales.
      {"startup_rescaled",
       [](Meshes &m, Polyx &t) {
         t = m.bare;
         for (point &p : t.vertices) p *= 0x1p40f;
       },
       [](Meshes &, Polyx &t) { prepare_mesh(t, MeshUnits::rescale_extremes); }},
  };
  return table;
}

void BM_loop(benchmark::State &state, const Loop &loop, int which) {
  Meshes *m = meshes(which);
  if (!m) {
    state.SkipWithError((std::string(kBunny) + " is absent (glmark2-data)").c_str());
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    Polyx scratch;
    loop.setup(*m, scratch);
    const auto start = std::chrono::steady_clock::now();
    loop.run(*m, scratch);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    ms.push_back(1e3 * s);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["faces"] = (double)m->bare.faces.size();
}

// Iterations per mesh: more where one takes little time, few where one
// takes seconds on one busy CPU.
const int kIterations[] = {200, 25, 11};

const bool registered = [] {
  for (const Loop &loop : loops()) {
    for (int which = 0; which < 3; which++) {
      const std::string name = std::string("BM_loop/") + loop.name + "/" + kMeshNames[which];
      benchmark::RegisterBenchmark(name.c_str(),
                                   [&loop, which](benchmark::State &s) { BM_loop(s, loop, which); })
          ->UseManualTime()
          ->Iterations(kIterations[which])
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
