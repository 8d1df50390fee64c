// Smoothing on a torus of 1M faces, sigma = half the feature size.
//
// BM_smooth_normals (serial walks) reports
//   ns_per_vertex   its time over the vertex count;
//   per_floor       its time over one streaming sum of the normals;
//   visited         mean vertices a walk marks (start included), over
//                   sampled vertices: those whose flag equals the counter
//                   after one gaussian_vertex_average call;
//   averaged        of those, the mean that pass the normal and three-sigma
//                   tests and so enter the average (start included);
//   ns_per_visited  ns_per_vertex over visited.
// BM_smooth_mesh reports ns_per_vertex and per_floor at one thread and at
// all cores: only its face correction and update loops are parallel.
// BM_smooth_fan runs each smoothing (Arg: 0 normals, 1 curvatures,
// 2 curvature derivatives, 3 mesh) on a fan of 10^5 faces around one edge,
// sigma = half its feature size, and reports ns_per_vertex and per_floor:
// each walk from the rim passes the edge's two ends, whose lists hold the
// whole rim.
// Run in the default environment, as scripts/bench does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/parallel.h"
#include "tests/support/shapes.h"

using namespace polyx;

namespace {

struct Setup {
  Polyx mesh;
  float sigma = 0;
};

Setup &setup() {
  static Setup *s = [] {
    set_verbose(0);
    Setup *out = new Setup{shapes::torus(1.0f, 0.3f, 1000, 500)};
    out->mesh.ensure_normals();
    out->mesh.ensure_point_areas();
    out->mesh.ensure_neighbors();
    out->sigma = 0.5f * out->mesh.feature_size();
    return out;
  }();
  return *s;
}

double seconds_of(const std::function<void()> &run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of a few streaming sums over the normals: the per-vertex floor.
double floor_seconds(const Polyx &m) {
  double best = 1e30;
  for (int r = 0; r < 5; r++) {
    vec sum;
    best = std::min(best, seconds_of([&] {
                      for (const vec &n : m.normals) sum += n;
                    }));
    benchmark::DoNotOptimize(sum);
  }
  return best;
}

struct Neighbourhood {
  double visited = 0, averaged = 0;
};

// Walks from sampled vertices and counts what each walk marked, and which of
// the marked vertices pass the walk's tests.
Neighbourhood neighbourhood_sizes(Polyx &m, float sigma, int samples) {
  const float inv_sigma2 = 1.0f / (sigma * sigma);
  const int nv = (int)m.vertices.size();
  Neighbourhood out;
  uint32_t lcg = 0;
  for (int s = 0; s < samples; s++) {
    lcg = lcg * 1664525u + 1013904223u;
    const int v = (int)(lcg % (uint32_t)nv);
    benchmark::DoNotOptimize(m.gaussian_vertex_average(m.normals, v, inv_sigma2));
    for (int j = 0; j < nv; j++) {
      if (m.flags[j] != m.flag_counter) continue;
      out.visited++;
      const bool passes = j == v || (dot(m.normals[j], m.normals[v]) > 0 &&
                                     dist2(m.vertices[j], m.vertices[v]) * inv_sigma2 < 9);
      if (passes) out.averaged++;
    }
  }
  out.visited /= samples;
  out.averaged /= samples;
  return out;
}

void BM_smooth_normals(benchmark::State &state) {
  Setup &s = setup();
  Polyx &m = s.mesh;
  const std::vector<vec> original = m.normals;
  const double floor = floor_seconds(m);
  double total = 0;
  for (auto _ : state) {
    m.normals = original;
    const double t = seconds_of([&] { m.smooth_normals(s.sigma); });
    state.SetIterationTime(t);
    total += t;
  }
  m.normals = original;
  const double mean = total / (double)state.iterations();
  const Neighbourhood n = neighbourhood_sizes(m, s.sigma, 1000);
  const double nv = (double)m.vertices.size();
  state.counters["ns_per_vertex"] = mean / nv * 1e9;
  state.counters["per_floor"] = mean / floor;
  state.counters["visited"] = n.visited;
  state.counters["averaged"] = n.averaged;
  state.counters["ns_per_visited"] = mean / nv * 1e9 / n.visited;
  state.counters["sigma"] = s.sigma;
}

void BM_smooth_mesh(benchmark::State &state) {
  Setup &s = setup();
  Polyx &m = s.mesh;
  const int threads = (int)state.range(0);
  polyx::set_num_threads(threads);
  const std::vector<point> vertices = m.vertices;
  const std::vector<vec> normals = m.normals;
  const double floor = floor_seconds(m);
  double total = 0;
  for (auto _ : state) {
    m.vertices = vertices;
    m.normals = normals;
    const double t = seconds_of([&] { m.smooth_mesh(s.sigma); });
    state.SetIterationTime(t);
    total += t;
  }
  m.vertices = vertices;
  m.normals = normals;
  const double mean = total / (double)state.iterations();
  state.counters["ns_per_vertex"] = mean / (double)m.vertices.size() * 1e9;
  state.counters["per_floor"] = mean / floor;
  state.counters["threads"] = threads;
  polyx::set_num_threads(polyx::default_num_threads());
}

Setup &fan_setup() {
  static Setup *s = [] {
    set_verbose(0);
    Setup *out = new Setup{shapes::edge_fan(100000)};
    out->mesh.ensure_curv_derivs();
    out->mesh.ensure_neighbors();
    out->sigma = 0.5f * out->mesh.feature_size();
    return out;
  }();
  return *s;
}

void BM_smooth_fan(benchmark::State &state) {
  const Setup &s = fan_setup();
  const double floor = floor_seconds(s.mesh);
  const int op = (int)state.range(0);
  double total = 0;
  for (auto _ : state) {
    Polyx m = s.mesh;
    const double t = seconds_of([&] {
      switch (op) {
        case 0: m.smooth_normals(s.sigma); break;
        case 1: m.smooth_curvatures(s.sigma); break;
        case 2: m.smooth_curv_derivs(s.sigma); break;
        default: m.smooth_mesh(s.sigma);
      }
    });
    state.SetIterationTime(t);
    total += t;
  }
  const double mean = total / (double)state.iterations();
  state.counters["ns_per_vertex"] = mean / (double)s.mesh.vertices.size() * 1e9;
  state.counters["per_floor"] = mean / floor;
}

BENCHMARK(BM_smooth_normals)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_smooth_mesh)
    ->Arg(1)
    ->Arg(polyx::default_num_threads())
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_smooth_fan)
    ->DenseRange(0, 3)
    ->ArgName("op")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
