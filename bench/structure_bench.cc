// Connectivity, strips and the bounding sphere on a torus of 1M faces.
//
// Each figure is reported as `x_floor`: the mean time of one operation over
// the time of one streaming pass summing every index of `faces`, measured in
// the same run, because absolute times on shared machines drift.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

#include "mesh/Polyx.h"
#include "tests/support/shapes.h"

namespace {

using Clock = std::chrono::steady_clock;

// Built once, outside every timed loop; the operations' prerequisites stay in it.
Polyx &mesh() {
  static Polyx *m = [] {
    set_verbose(0);
    Polyx *p = new Polyx(shapes::torus(1.0f, 0.3f, 1000, 500));
    p->ensure_across_edge();
    return p;
  }();
  return *m;
}

int64_t sum_indices(const Polyx &m) {
  int64_t sum = 0;
  for (const Face &f : m.faces) sum += f[0] + f[1] + f[2];
  return sum;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Best of several passes: the floor should carry neither the noise of one
// pass nor a clock still ramping up.
double floor_seconds(const Polyx &m) {
  double best = 1e30;
  for (int i = 0; i < 20; i++) {
    const Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize(sum_indices(m));
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

// Times `run` alone with manual timing; `reset` empties the attribute first,
// untimed, so every iteration computes it again.
void measure(benchmark::State &state, const std::function<void(Polyx &)> &reset,
             const std::function<void(Polyx &)> &run) {
  Polyx &m = mesh();
  double floor = floor_seconds(m);
  double total = 0;
  for (auto _ : state) {
    reset(m);
    const Clock::time_point t0 = Clock::now();
    run(m);
    const double dt = seconds_since(t0);
    state.SetIterationTime(dt);
    total += dt;
  }
  floor = std::min(floor, floor_seconds(m));
  state.counters["x_floor"] = total / (double)state.iterations() / floor;
  state.counters["faces"] = (double)m.faces.size();
}

void BM_StreamingFacesPass(benchmark::State &state) {
  measure(state, [](Polyx &) {}, [](Polyx &m) { benchmark::DoNotOptimize(sum_indices(m)); });
}

void BM_EnsureNeighbors(benchmark::State &state) {
  measure(
      state, [](Polyx &m) { m.vertex_neighbors.clear(); },
      [](Polyx &m) { m.ensure_neighbors(); });
}

void BM_EnsureVertexFaces(benchmark::State &state) {
  // The last iteration leaves it built for the across-edge and strip runs.
  measure(
      state, [](Polyx &m) { m.vertex_faces.clear(); },
      [](Polyx &m) { m.ensure_vertex_faces(); });
}

void BM_EnsureAcrossEdge(benchmark::State &state) {
  // vertex_faces stays built: this times the across-edge pass alone.
  measure(
      state, [](Polyx &m) { m.face_across_edge.clear(); },
      [](Polyx &m) { m.ensure_across_edge(); });
}

void BM_EnsureStrips(benchmark::State &state) {
  // The across-edge table stays built: this times the strip builder alone.
  measure(
      state, [](Polyx &m) { m.strips.clear(); }, [](Polyx &m) { m.ensure_strips(); });
}

void BM_EnsureBoundingSphere(benchmark::State &state) {
  measure(
      state, [](Polyx &m) { m.bounding_sphere.valid = false; },
      [](Polyx &m) { m.ensure_bounding_sphere(); });
}

}  // namespace

BENCHMARK(BM_StreamingFacesPass)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureNeighbors)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureVertexFaces)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureAcrossEdge)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureStrips)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureBoundingSphere)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
