// The per-frame line extraction on a torus of 1M faces seen from a fixed
// point, at one thread and at all cores: the view fields (every array) and
// the walks of occluding contours, faded suggestive contours, ridges and
// apparent ridges.
// Each instance reports, besides its time:
//   per_floor  its time over BM_floor's one-thread time: one pass over all
//              strip triangles reading the three values of one field
//              (BM_floor at all cores gives the machine's speed-up of now);
//   speedup    the one-thread time of the same operation, measured earlier
//              in this run, over its own.
// Run in the default environment, as scripts/bench does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "lines/apparent_ridges.h"
#include "lines/draw_options.h"
#include "lines/line_context.h"
#include "lines/ridges.h"
#include "lines/view.h"
#include "lines/view_fields.h"
#include "lines/zero_lines.h"
#include "mesh/Polyx.h"
#include "mesh/parallel.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

namespace {

struct Scene {
  Polyx mesh;
  std::vector<size_t> strip_starts;
  DrawOptions opts;
  View view;
  ViewFields fields;
  LineScratch scratch;
  LineBuffer out;
};

Scene &scene() {
  static Scene *s = [] {
    set_verbose(0);
    Scene *sc = new Scene{shapes::torus(1.0f, 0.3f, 1000, 500), {}, {}, {}, {}, {}, {}};
    sc->mesh.ensure_strips();
    for (size_t i = 0; i < sc->mesh.strips.size(); i += sc->mesh.strips[i] + 1)
      sc->strip_starts.push_back(i);
    sc->mesh.ensure_curv_derivs();
    sc->mesh.ensure_vertex_faces();
    sc->view.viewpos = point(0, -3, 2);
    sc->view.feature_scale = 0.3f;
    sc->opts.draw_suggestive_contours = 1;
    sc->opts.draw_suggestive_highlights = 1;
    sc->opts.draw_dwkr = 1;
    sc->opts.draw_apparent_ridges = 1;
    compute_view_fields(sc->mesh, sc->opts, sc->view, sc->fields);
    return sc;
  }();
  return *s;
}

// What a walk cannot avoid: every strip triangle's three values. At all
// cores the strips are shared out in pieces, which shows what the machine
// offers a walk at that moment (these machines are shared).
void walk_floor(const Polyx &m, const std::vector<size_t> &strip_starts,
                const std::vector<float> &value) {
  const int *strips = m.strips.data();
  const float *v = value.data();
  const int ns = (int)strip_starts.size();
  std::atomic<int> crossing{0};
  polyx::parallel::for_range(ns, 256, {0, 0}, [&](size_t begin, size_t end) {
    int here = 0;
    for (size_t j = begin; j < end; j++) {
      const int *s = strips + strip_starts[j];
      const int len = *s++;
      for (int k = 0; k + 2 < len; k++) {
        const float a = v[s[k]], b = v[s[k + 1]], c = v[s[k + 2]];
        here += std::min(a, std::min(b, c)) < 0 && std::max(a, std::max(b, c)) > 0;
      }
    }
    crossing += here;
  });
  benchmark::DoNotOptimize(crossing.load());
}

LineContext context(Scene &s) {
  return LineContext{s.mesh, s.opts, s.view, s.fields, s.scratch, Color()};
}

const std::map<std::string, std::function<void(Scene &)>> &ops() {
  static const std::map<std::string, std::function<void(Scene &)>> table = {
      {"floor", [](Scene &s) { walk_floor(s.mesh, s.strip_starts, s.fields.view_cos); }},
      {"fields", [](Scene &s) { compute_view_fields(s.mesh, s.opts, s.view, s.fields); }},
      {"occluding",
       [](Scene &s) {
         LineContext ctx = context(s);
         s.out.clear();
         s.out.begin(LineBatch());
         draw_zero_lines(ctx, s.out, s.fields.view_cos, s.fields.radial_curv, {}, false, false, 0,
                         true);
         s.out.end();
       }},
      {"suggestive",
       [](Scene &s) {
         LineContext ctx = context(s);
         const float fade = 0.03f / (s.view.feature_scale * s.view.feature_scale);
         s.out.clear();
         s.out.begin(LineBatch());
         draw_zero_lines(ctx, s.out, s.fields.radial_curv, s.fields.sc_test_value,
                         s.fields.sc_test_weight, true, false, fade, true);
         s.out.end();
       }},
      {"ridges",
       [](Scene &s) {
         LineContext ctx = context(s);
         s.out.clear();
         ridge_lines(ctx, s.out, LineBatch(), true, false);
       }},
      {"apparent_ridges",
       [](Scene &s) {
         LineContext ctx = context(s);
         s.out.clear();
         apparent_ridges(ctx, s.out, LineBatch());
       }},
  };
  return table;
}

double seconds_of(const std::function<void()> &run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::map<std::string, double> one_thread_seconds;

// Best of a few one-thread runs of the floor.
double floor_seconds(Scene &s) {
  static double best = [&] {
    polyx::set_num_threads(1);
    double b = 1e30;
    for (int i = 0; i < 10; i++) b = std::min(b, seconds_of([&] { ops().at("floor")(s); }));
    polyx::set_num_threads(polyx::default_num_threads());
    return b;
  }();
  return best;
}

void run_op(benchmark::State &state, const std::string &name) {
  Scene &s = scene();
  const double floor = floor_seconds(s);
  const int threads = (int)state.range(0);
  polyx::set_num_threads(threads);
  const auto &op = ops().at(name);
  op(s);  // warm: buffers grown, strip index cached, team started
  double total = 0;
  for (auto _ : state) {
    const double t = seconds_of([&] { op(s); });
    state.SetIterationTime(t);
    total += t;
  }
  const double mean = total / (double)state.iterations();
  state.counters["per_floor"] = mean / floor;
  if (threads == 1) one_thread_seconds[name] = mean;
  if (one_thread_seconds.count(name)) state.counters["speedup"] = one_thread_seconds[name] / mean;
  state.counters["threads"] = threads;
  state.counters["points"] = (double)s.out.vertices.size();
  polyx::set_num_threads(polyx::default_num_threads());
}

void thread_counts(benchmark::internal::Benchmark *b) {
  b->Arg(1)->Arg(polyx::default_num_threads())->UseManualTime()->Unit(benchmark::kMicrosecond);
}

void BM_floor(benchmark::State &state) { run_op(state, "floor"); }
void BM_fields(benchmark::State &state) { run_op(state, "fields"); }
void BM_occluding(benchmark::State &state) { run_op(state, "occluding"); }
void BM_suggestive(benchmark::State &state) { run_op(state, "suggestive"); }
void BM_ridges(benchmark::State &state) { run_op(state, "ridges"); }
void BM_apparent_ridges(benchmark::State &state) { run_op(state, "apparent_ridges"); }

BENCHMARK(BM_floor)->Apply(thread_counts);
BENCHMARK(BM_fields)->Apply(thread_counts);
BENCHMARK(BM_occluding)->Apply(thread_counts);
BENCHMARK(BM_suggestive)->Apply(thread_counts);
BENCHMARK(BM_ridges)->Apply(thread_counts);
BENCHMARK(BM_apparent_ridges)->Apply(thread_counts);

}  // namespace

BENCHMARK_MAIN();
