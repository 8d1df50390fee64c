// Point-cloud normals of a 100k-point cloud, against the repeated-query
// neighbour search they fall back on, both measured in the same run; and those of the 557k
// vertices of glmark2's bunny Loop-subdivided twice at 1, 2, 4, 8 and all
// threads, against the repeated queries alone at the same count.
//
// Figures: normals time, and its ratio to 12 nearest_point queries per point
// with the growing exclusion set, i.e. the search of nearest_neighbors that
// the normals make only near ties; a ratio well below 1 is the k-nearest
// query's gain. (Unfiltered queries are no floor: each returns the query
// point itself at once.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/geometry/kdtree.h"
#include "mesh/geometry/point_cloud_normals.h"
#include "mesh/parallel.h"

using namespace polyx;

namespace {

constexpr int kPoints = 100000;
constexpr int kNeighbors = 12;

// Points on a torus (R = 2, r = 0.7) at pseudo-random parameters.
const std::vector<point> &cloud() {
  static const std::vector<point> pts = [] {
    std::vector<point> p;
    p.reserve(kPoints);
    uint32_t x = 0;
    auto next = [&] {
      x = x * 1664525u + 1013904223u;
      return (x >> 8) * (6.28318531f / 16777216.0f);
    };
    for (int i = 0; i < kPoints; i++) {
      const float u = next(), v = next(), w = 2.0f + 0.7f * std::cos(v);
      p.push_back(point(w * std::cos(u), w * std::sin(u), 0.7f * std::sin(v)));
    }
    return p;
  }();
  return pts;
}

// Returns a checksum so that the queries cannot be optimised away.
long neighbour_search(const KDtree &tree, const float *base) {
  long sum = 0;
  std::set<int> found;
  for (int i = 0; i < kPoints; i++) {
    nearest_neighbors(tree, base, i, kNeighbors, found);
    for (int offset : found) sum += offset;
  }
  return sum;
}

// The best of three runs, as the floor of the ratio.
double seconds_of_search() {
  const float *base = &cloud()[0].x;
  const KDtree tree(base, kPoints);
  double best = 1e30;
  for (int rep = 0; rep < 3; rep++) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(neighbour_search(tree, base));
    best = std::fmin(best,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void BM_NeighbourSearch(benchmark::State &state) {
  const float *base = &cloud()[0].x;
  const KDtree tree(base, kPoints);
  for (auto _ : state) benchmark::DoNotOptimize(neighbour_search(tree, base));
}
BENCHMARK(BM_NeighbourSearch)->Unit(benchmark::kMillisecond);

void BM_TreeBuild(benchmark::State &state) {
  const float *base = &cloud()[0].x;
  for (auto _ : state) {
    const KDtree tree(base, kPoints);
    benchmark::DoNotOptimize(tree.root());
  }
}
BENCHMARK(BM_TreeBuild)->Unit(benchmark::kMillisecond);

void BM_PointCloudNormals(benchmark::State &state) {
  set_verbose(0);
  Polyx m;
  m.vertices = cloud();
  const double search = seconds_of_search();
  double best = 1e30;
  for (auto _ : state) {
    m.normals.clear();
    const auto t0 = std::chrono::steady_clock::now();
    m.ensure_normals();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(t);
    best = std::fmin(best, t);
  }
  state.counters["best_ms"] = best * 1e3;
  state.counters["search_ms"] = search * 1e3;
  state.counters["ratio_to_search"] = best / search;
}
BENCHMARK(BM_PointCloudNormals)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

const char *const kBunny = "/usr/share/glmark2/models/bunny.obj";

// The bunny's vertices after two Loop subdivisions, or none when it is absent.
const std::vector<point> &bunny_cloud() {
  static const std::vector<point> pts = [] {
    set_verbose(0);
    std::vector<point> p;
    if (Polyx *m = Polyx::read_mesh(kBunny)) {
      m->subdivide_mesh(SubdivisionScheme::loop_fixed_weights);
      m->subdivide_mesh(SubdivisionScheme::loop_fixed_weights);
      p = m->vertices;
      delete m;
    }
    return p;
  }();
  return pts;
}

double seconds_of_normals(const std::vector<point> &pts, NeighbourSearch search, int *repeated) {
  std::vector<vec> normals(pts.size());
  const auto t0 = std::chrono::steady_clock::now();
  *repeated = point_cloud_normals(pts, normals, search);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double one_thread_best = 0;

// Arg: threads (0 for all). Figures: the best time, the repeated queries' best
// time at the same count and the ratio of the two, the ratio to the best of
// one thread, and the fraction of vertices that took any repeated query.
void BM_BunnyCloudNormals(benchmark::State &state) {
  const std::vector<point> &pts = bunny_cloud();
  if (pts.empty()) {
    state.SkipWithError((std::string(kBunny) + " is absent (glmark2-data)").c_str());
    return;
  }
  const int threads = state.range(0) ? (int)state.range(0) : polyx::default_num_threads();
  polyx::set_num_threads(threads);
  int repeated = 0;
  double old_best = 1e30, best = 1e30;
  for (int rep = 0; rep < 2; rep++)
    old_best = std::fmin(old_best, seconds_of_normals(pts, NeighbourSearch::kRepeated, &repeated));
  for (auto _ : state) {
    const double t = seconds_of_normals(pts, NeighbourSearch::kNearestK, &repeated);
    state.SetIterationTime(t);
    best = std::fmin(best, t);
  }
  if (threads == 1) one_thread_best = best;
  state.counters["threads"] = threads;
  state.counters["best_ms"] = best * 1e3;
  state.counters["old_ms"] = old_best * 1e3;
  state.counters["speedup_vs_old"] = old_best / best;
  if (one_thread_best > 0) state.counters["vs_one_thread"] = one_thread_best / best;
  state.counters["fallback_fraction"] = (double)repeated / (double)pts.size();
  polyx::set_num_threads(polyx::default_num_threads());
}
BENCHMARK(BM_BunnyCloudNormals)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
