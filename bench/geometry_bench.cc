// The per-face and per-vertex geometry loops on two meshes of about 1M faces,
// each at 1, 2, 4, 8 and all threads:
//   mesh 0  a torus of 1M faces, perfectly ordered;
//   mesh 1  glmark2's bunny Loop-subdivided twice (1.1M faces), whose faces
//           and vertices are far less ordered, so scattered writes cost what
//           they cost on real meshes (skipped when glmark2-data is absent).
// Each instance reports, besides its time:
//   per_normals  its time over ensure_normals' at the same thread count;
//   speedup      the one-thread time of the same operation on the same mesh,
//                measured earlier in this run, over its own.
// BM_floor is pure arithmetic per vertex with no shared writes: its speedup
// is what the machine offers at that moment (these machines are shared).
// Users run in the default environment, as scripts/bench does (no
// ORVEX_NUM_THREADS); compare builds one run after another.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/parallel.h"
#include "tests/support/shapes.h"

using namespace polyx;

namespace {

const char *const kBunny = "/usr/share/glmark2/models/bunny.obj";

// Mesh `which` with everything the timed operations read, or null when its
// file is absent. Built once, outside every timed loop.
Polyx *mesh(int which) {
  static Polyx *meshes[2] = {nullptr, nullptr};
  static bool made[2] = {false, false};
  if (!made[which]) {
    made[which] = true;
    set_verbose(0);
    Polyx *m = nullptr;
    if (which == 0) {
      m = new Polyx(shapes::torus(1.0f, 0.3f, 1000, 500));
    } else if ((m = Polyx::read_mesh(kBunny))) {
      m->subdivide_mesh(SubdivisionScheme::loop_fixed_weights);
      m->subdivide_mesh(SubdivisionScheme::loop_fixed_weights);
    }
    if (m) m->ensure_curv_derivs();
    meshes[which] = m;
  }
  return meshes[which];
}

double seconds_of(const std::function<void()> &run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// About as much arithmetic per vertex as the curvature fit does per face,
// on registers only.
void arithmetic_floor(const Polyx &m) {
  static std::vector<float> out;
  const int nv = (int)m.vertices.size();
  out.resize(nv);
  polyx::parallel::for_range(nv, 4096, {0, 0}, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++) {
      vec p = m.vertices[i];
      for (int k = 0; k < 24; k++) p = normalized(cross(p, vec(0.3f, 0.5f, 0.7f)) + p);
      out[i] = p.x;
    }
  });
  benchmark::DoNotOptimize(out.data());
}

// Empties what `op` fills, then times `op` alone.
struct Op {
  std::function<void(Polyx &)> empty, fill;
};

const std::map<std::string, Op> &ops() {
  static const std::map<std::string, Op> table = {
      {"normals", {[](Polyx &m) { m.normals.clear(); }, [](Polyx &m) { m.ensure_normals(); }}},
      {"point_areas",
       {[](Polyx &m) { m.point_areas.clear(); }, [](Polyx &m) { m.ensure_point_areas(); }}},
      {"curvatures",
       {[](Polyx &m) {
          m.k1.clear();
          m.k2.clear();
          m.dir1.clear();
          m.dir2.clear();
        },
        [](Polyx &m) { m.ensure_curvatures(); }}},
      {"curv_derivs",
       {[](Polyx &m) { m.curv_deriv.clear(); }, [](Polyx &m) { m.ensure_curv_derivs(); }}},
      {"floor", {[](Polyx &) {}, [](Polyx &m) { arithmetic_floor(m); }}},
  };
  return table;
}

// Best of a few runs: the floor that the other figures are divided by.
double best_seconds(const Op &op, Polyx &m) {
  double best = 1e30;
  for (int i = 0; i < 5; i++) {
    op.empty(m);
    best = std::min(best, seconds_of([&] { op.fill(m); }));
  }
  return best;
}

std::map<std::pair<std::string, int>, double> one_thread_seconds;

void run_op(benchmark::State &state, const std::string &name) {
  const int threads = (int)state.range(0), which = (int)state.range(1);
  Polyx *m = mesh(which);
  if (!m) {
    state.SkipWithError((std::string(kBunny) + " is absent (glmark2-data)").c_str());
    return;
  }
  polyx::set_num_threads(threads);
  const Op &op = ops().at(name);
  const double normals = best_seconds(ops().at("normals"), *m);

  double total = 0;
  for (auto _ : state) {
    op.empty(*m);
    const double s = seconds_of([&] { op.fill(*m); });
    state.SetIterationTime(s);
    total += s;
  }
  const double mean = total / (double)state.iterations();
  const std::pair<std::string, int> key(name, which);
  state.counters["per_normals"] = mean / normals;
  if (threads == 1) one_thread_seconds[key] = mean;
  if (one_thread_seconds.count(key)) state.counters["speedup"] = one_thread_seconds[key] / mean;
  state.counters["threads"] = threads;
  polyx::set_num_threads(polyx::default_num_threads());
}

// Args: threads, mesh (0 torus, 1 subdivided bunny).
void thread_counts(benchmark::internal::Benchmark *b) {
  std::set<int> counts = {1, 2, 4, 8, polyx::default_num_threads()};
  for (int which = 0; which < 2; which++) {
    for (int threads : counts) {
      if (threads <= polyx::default_num_threads()) b->Args({threads, which});
    }
  }
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_normals(benchmark::State &state) { run_op(state, "normals"); }
void BM_point_areas(benchmark::State &state) { run_op(state, "point_areas"); }
void BM_curvatures(benchmark::State &state) { run_op(state, "curvatures"); }
void BM_curv_derivs(benchmark::State &state) { run_op(state, "curv_derivs"); }
void BM_floor(benchmark::State &state) { run_op(state, "floor"); }

BENCHMARK(BM_normals)->Apply(thread_counts);
BENCHMARK(BM_point_areas)->Apply(thread_counts);
BENCHMARK(BM_curvatures)->Apply(thread_counts);
BENCHMARK(BM_curv_derivs)->Apply(thread_counts);
BENCHMARK(BM_floor)->Apply(thread_counts);

}  // namespace

BENCHMARK_MAIN();
