// One subdivision step on a torus of 1M faces (500k vertices).
//
// BM_subdivide/scheme/threads times subdivide_mesh on a copy of the mesh
// that already holds its connectivity, as the viewer's mesh does; threads 0
// means the default team (only the Loop vertex step is parallel). Each
// iteration also times building vertex_faces and face_across_edge on a copy
// of the bare mesh, so the floor shares the machine's state; copies and
// destruction are outside both timings. Reports
//   ms               the mean time of one step;
//   connectivity_ms  the mean time of the floor;
//   per_connectivity the best step time over the best floor time.
// Run in the default environment, as scripts/bench does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "mesh/Polyx.h"
#include "mesh/geometry/subdivision.h"
#include "mesh/parallel.h"
#include "tests/support/shapes.h"

using namespace polyx;

namespace {

double seconds_of(const std::function<void()> &run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Setup {
  Polyx bare;       // faces only
  Polyx connected;  // with vertex_faces and face_across_edge
};

Setup &setup() {
  static Setup *s = [] {
    set_verbose(0);
    Setup *out = new Setup;
    out->bare = shapes::torus(1.0f, 0.3f, 1000, 500);
    out->connected = out->bare;
    out->connected.ensure_across_edge();
    return out;
  }();
  return *s;
}

void BM_subdivide(benchmark::State &state) {
  const auto scheme = static_cast<SubdivisionScheme>(state.range(0));
  const int threads = (int)state.range(1);
  Setup &s = setup();
  const int saved = polyx::num_threads();
  if (threads > 0) polyx::set_num_threads(threads);
  double total = 0, best = 1e30, floor_total = 0, floor_best = 1e30;
  for (auto _ : state) {
    Polyx *bare = new Polyx(s.bare);
    const double f = seconds_of([&] { bare->ensure_across_edge(); });
    delete bare;
    Polyx *m = new Polyx(s.connected);
    const double t = seconds_of([&] { m->subdivide_mesh(scheme); });
    benchmark::DoNotOptimize(m->vertices.data());
    delete m;
    state.SetIterationTime(t);
    total += t;
    best = std::min(best, t);
    floor_total += f;
    floor_best = std::min(floor_best, f);
  }
  polyx::set_num_threads(saved);
  state.counters["ms"] = 1e3 * total / state.iterations();
  state.counters["connectivity_ms"] = 1e3 * floor_total / state.iterations();
  state.counters["per_connectivity"] = best / floor_best;
}

BENCHMARK(BM_subdivide)
    ->ArgNames({"scheme", "threads"})
    ->Args({(int)SubdivisionScheme::loop_fixed_weights, 1})
    ->Args({(int)SubdivisionScheme::loop_fixed_weights, 0})
    ->Args({(int)SubdivisionScheme::butterfly_extraordinary_rules, 0})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
