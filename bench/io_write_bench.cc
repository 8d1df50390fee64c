// Writing binary PLY of a 1M-face torus, in the machine's byte order and in
// the swapped one.
//
// The figure is x_fwrite: the time of write_mesh as a ratio to a floor
// measured in the same iterations, one fopen + fwrite + fclose of the very
// bytes that write_mesh produced, to the same file. Each iteration times
// both, so drift of the machine affects both sides alike.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mesh/Polyx.h"
#include "mesh/io/mesh_writer.h"
#include "tests/support/shapes.h"

using namespace polyx;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Setup {
  std::string dir, path;
  Polyx mesh;
  Setup() : mesh(shapes::torus(1.0f, 0.3f, 1000, 500)) {
    char pattern[] = "/tmp/orvex_write_bench_XXXXXX";
    dir = mkdtemp(pattern) ? pattern : "/tmp";
    path = dir + "/torus.ply";
  }
  ~Setup() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

Setup &setup() {
  static Setup s;
  return s;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool fwrite_whole(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

void write_benchmark(benchmark::State &state, const char *prefix) {
  Setup &s = setup();
  const std::string name = prefix + s.path;
  set_verbose(0);
  if (!write_mesh_file(name.c_str(), &s.mesh)) state.SkipWithError("write failed");
  const std::string bytes = slurp(s.path);
  double written = 0, floor = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!fwrite_whole(s.path, bytes)) state.SkipWithError("fwrite failed");
    floor += seconds_since(t0);
    t0 = Clock::now();
    if (!write_mesh_file(name.c_str(), &s.mesh)) state.SkipWithError("write failed");
    const double t = seconds_since(t0);
    written += t;
    state.SetIterationTime(t);
  }
  set_verbose(1);
  if (slurp(s.path) != bytes) state.SkipWithError("output changed between writes");
  state.counters["faces"] = double(s.mesh.faces.size());
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
  state.counters["MB_per_s"] = double(bytes.size()) / 1e6 / (written / double(state.iterations()));
  state.counters["x_fwrite"] = written / floor;
}

void BM_WriteBinaryPlyNative(benchmark::State &state) { write_benchmark(state, "ply:"); }
void BM_WriteBinaryPlySwapped(benchmark::State &state) {
  const bool little = [] {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t *>(&one) == 1;
  }();
  write_benchmark(state, little ? "be:" : "le:");
}

BENCHMARK(BM_WriteBinaryPlyNative)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WriteBinaryPlySwapped)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
