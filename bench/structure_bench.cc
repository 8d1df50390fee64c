// Connectivity, strips and the bounding sphere on a torus of 1M faces, and
// the start-up tables and bounding sphere of glmark2's bunny Loop-subdivided
// twice (1.1M faces) at 1, 2, 4, 8 and all threads: the torus is perfectly
// ordered, the bunny's faces and vertices far less, so its tables pay what
// scattered access costs on real meshes (skipped when glmark2-data is absent).
//
// BM_FanTables builds the neighbour lists and the across-edge table of a fan
// of 10^5 faces around one edge (every face holds the edge's two ends), at
// one thread and at all: the two ends have lists as long as the fan.
//
// Each figure is reported as `x_floor`: the mean time of one operation over
// the time of one streaming pass summing every index of `faces`, measured in
// the same run, because absolute times on shared machines drift. The bunny
// cases also report `speedup`, the one-thread time of the same table measured
// earlier in this run over their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "lines/mesh_setup.h"
#include "mesh/Polyx.h"
#include "mesh/parallel.h"
#include "mesh/structure/orientation.h"
#include "tests/support/shapes.h"

using namespace polyx;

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

const char *const kBunny = "/usr/share/glmark2/models/bunny.obj";

// The subdivided bunny with its faces only, or null when its file is absent.
// Built once, outside every timed loop.
Polyx *bunny() {
  static Polyx *m = [] {
    set_verbose(0);
    Polyx *p = Polyx::read_mesh(kBunny);
    if (p) {
      p->subdivide_mesh(SubdivisionScheme::loop_fixed_weights);
      p->subdivide_mesh(SubdivisionScheme::loop_fixed_weights);
      // Subdivision leaves tables of its own; every timed table starts empty.
      p->vertex_faces.clear();
      p->face_across_edge.clear();
      p->strips.clear();
    }
    return p;
  }();
  return m;
}

// Times `run` alone with manual timing; `reset` empties the attribute first,
// untimed, so every iteration computes it again. Returns the mean time.
double measure(benchmark::State &state, Polyx &m, const std::function<void(Polyx &)> &reset,
               const std::function<void(Polyx &)> &run) {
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
  return state.iterations() ? total / (double)state.iterations() : 0;
}

void measure(benchmark::State &state, const std::function<void(Polyx &)> &reset,
             const std::function<void(Polyx &)> &run) {
  measure(state, mesh(), reset, run);
}

void BM_StreamingFacesPass(benchmark::State &state) {
  measure(
      state, [](Polyx &) {}, [](Polyx &m) { benchmark::DoNotOptimize(sum_indices(m)); });
}

void BM_EnsureNeighbors(benchmark::State &state) {
  measure(
      state, [](Polyx &m) { m.vertex_neighbors.clear(); }, [](Polyx &m) { m.ensure_neighbors(); });
}

void BM_EnsureVertexFaces(benchmark::State &state) {
  // The last iteration leaves it built for the across-edge and strip runs.
  measure(
      state, [](Polyx &m) { m.vertex_faces.clear(); }, [](Polyx &m) { m.ensure_vertex_faces(); });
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

// Args: threads, table (0 neighbour lists, 1 across-edge table).
void BM_FanTables(benchmark::State &state) {
  static Polyx *fan = [] {
    set_verbose(0);
    Polyx *p = new Polyx(shapes::edge_fan(100000));
    p->ensure_vertex_faces();
    return p;
  }();
  polyx::set_num_threads((int)state.range(0));
  if (state.range(1) == 0) {
    measure(
        state, *fan, [](Polyx &m) { m.vertex_neighbors.clear(); },
        [](Polyx &m) { m.ensure_neighbors(); });
  } else {
    measure(
        state, *fan, [](Polyx &m) { m.face_across_edge.clear(); },
        [](Polyx &m) { m.ensure_across_edge(); });
  }
  polyx::set_num_threads(polyx::default_num_threads());
}

// The bunny's tables, each timed with the ones it reads already built, and
// all three from nothing, as the viewer builds them at start-up; then its
// bounding sphere.
enum BunnyTable { kVertexFaces, kAcrossEdge, kStrips, kAllThree, kBoundingSphere };

void clear_tables(Polyx &m) {
  m.vertex_faces.clear();
  m.face_across_edge.clear();
  m.strips.clear();
}

std::map<int, double> bunny_one_thread;  // seconds, by table

// Args: threads, table.
void BM_BunnyTables(benchmark::State &state) {
  const int threads = (int)state.range(0), table = (int)state.range(1);
  Polyx *m = bunny();
  if (!m) {
    state.SkipWithError((std::string(kBunny) + " is absent (glmark2-data)").c_str());
    return;
  }
  polyx::set_num_threads(threads);
  // Whatever the table reads is built once, untimed.
  clear_tables(*m);
  if (table == kAcrossEdge) m->ensure_vertex_faces();
  if (table == kStrips) m->ensure_across_edge();
  std::function<void(Polyx &)> reset, run;
  switch (table) {
    case kVertexFaces:
      reset = [](Polyx &p) { p.vertex_faces.clear(); };
      run = [](Polyx &p) { p.ensure_vertex_faces(); };
      break;
    case kAcrossEdge:
      reset = [](Polyx &p) { p.face_across_edge.clear(); };
      run = [](Polyx &p) { p.ensure_across_edge(); };
      break;
    case kStrips:
      reset = [](Polyx &p) { p.strips.clear(); };
      run = [](Polyx &p) { p.ensure_strips(); };
      break;
    case kBoundingSphere:
      reset = [](Polyx &p) { p.bounding_sphere.valid = false; };
      run = [](Polyx &p) { p.ensure_bounding_sphere(); };
      break;
    default: reset = clear_tables; run = [](Polyx &p) { p.ensure_strips(); };
  }
  const double mean = measure(state, *m, reset, run);
  if (threads == 1) bunny_one_thread[table] = mean;
  if (bunny_one_thread.count(table) && mean > 0)
    state.counters["speedup"] = bunny_one_thread[table] / mean;
  state.counters["threads"] = threads;
  polyx::set_num_threads(polyx::default_num_threads());
}

void bunny_cases(benchmark::internal::Benchmark *b) {
  const std::set<int> counts = {1, 2, 4, 8, polyx::default_num_threads()};
  for (int table : {kVertexFaces, kAcrossEdge, kStrips, kAllThree, kBoundingSphere}) {
    for (int threads : counts) {
      if (threads <= polyx::default_num_threads()) b->Args({threads, table});
    }
  }
  b->ArgNames({"threads", "table"})->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Start-up's mending of the bunny, which needs none: what = 0 times the
// mending alone, with the across-edge table built (as the strips would
// build it anyway); what = 1 the start-up from the bare faces without it
// (prepare_mesh), what = 2 with it (mend_mesh, then prepare_mesh, which
// finds the tables made). Args: threads, what.
void BM_BunnyMend(benchmark::State &state) {
  const int threads = (int)state.range(0), what = (int)state.range(1);
  Polyx *m = bunny();
  if (!m) {
    state.SkipWithError((std::string(kBunny) + " is absent (glmark2-data)").c_str());
    return;
  }
  polyx::set_num_threads(threads);
  Polyx bare;
  bare.vertices = m->vertices;
  bare.faces = m->faces;
  Polyx work = bare;
  work.ensure_across_edge();
  const auto mend = [](Polyx &p) {
    if (mend_mesh(p, "bunny").flipped) std::abort();
  };
  std::function<void(Polyx &)> reset = [&bare](Polyx &p) { p = bare; }, run;
  switch (what) {
    case 0:
      reset = [](Polyx &) {};
      run = mend;
      break;
    case 1: run = [](Polyx &p) { orvex::prepare_mesh(p); }; break;
    default:
      run = [&](Polyx &p) {
        mend(p);
        orvex::prepare_mesh(p);
      };
  }
  const double mean = measure(state, work, reset, run);
  const int key = 100 + what;
  if (threads == 1) bunny_one_thread[key] = mean;
  if (bunny_one_thread.count(key) && mean > 0)
    state.counters["speedup"] = bunny_one_thread[key] / mean;
  state.counters["threads"] = threads;
  polyx::set_num_threads(polyx::default_num_threads());
}

void mend_cases(benchmark::internal::Benchmark *b) {
  const std::set<int> counts = {1, 2, 4, 8, polyx::default_num_threads()};
  for (int what : {0, 1, 2})
    for (int threads : counts)
      if (threads <= polyx::default_num_threads()) b->Args({threads, what});
  b->ArgNames({"threads", "what"})->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_BunnyTables)->Apply(bunny_cases);
BENCHMARK(BM_FanTables)
    ->ArgsProduct({{1, polyx::default_num_threads()}, {0, 1}})
    ->ArgNames({"threads", "table"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BunnyMend)->Apply(mend_cases);
BENCHMARK(BM_StreamingFacesPass)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureNeighbors)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureVertexFaces)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureAcrossEdge)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureStrips)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureBoundingSphere)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
