// Reading mesh files: binary PLY, text PLY, OBJ and OFF of a 1M-face torus,
// and binary PLY of glmark2's bunny Loop-subdivided 0 to 4 times (70k to
// 18M faces), to show the read stays linear in the file's size.
//
// Each benchmark reports its time as a ratio to a floor measured in the same
// benchmark: one fread of the same file into a fresh buffer (open, size,
// allocate, read, free), which is what any reader must at least pay. Text
// formats also report MB/s of file read. The same OFF file is also read by
// assimp's importer (the library's reader of other formats), side by side.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/io/mesh_reader.h"
#include "tests/support/shapes.h"

#ifdef ORVEX_HAVE_ASSIMP
#include <assimp/scene.h>

#include <assimp/Importer.hpp>

using namespace polyx;
#endif

namespace {

using Clock = std::chrono::steady_clock;

void put_float(std::string &out, float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void put_int(std::string &out, int v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string ply_header(const Polyx &m, const char *format) {
  return std::string("ply\nformat ") + format + " 1.0\nelement vertex " +
         std::to_string(m.vertices.size()) +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
         std::to_string(m.faces.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
}

std::string binary_ply(const Polyx &m) {
  std::string out = ply_header(m, "binary_little_endian");
  const size_t head = out.size();
  out.resize(head + m.vertices.size() * 12 + m.faces.size() * 13);
  char *p = out.data() + head;
  for (const point &v : m.vertices) {
    memcpy(p, &v, 12);  // the benchmark machine is little-endian
    p += 12;
  }
  for (const Face &f : m.faces) {
    *p++ = 3;
    memcpy(p, f.v, 12);
    p += 12;
  }
  return out;
}

// Vertex lines, then triangle lines, as the text formats lay them out.
void put_records(std::string &out, const Polyx &m, const char *vertex_prefix,
                 const char *face_prefix, int first_index) {
  for (const point &v : m.vertices) {
    out += vertex_prefix;
    put_float(out, v.x), out += ' ', put_float(out, v.y), out += ' ', put_float(out, v.z);
    out += '\n';
  }
  for (const Face &f : m.faces) {
    out += face_prefix;
    put_int(out, f[0] + first_index), out += ' ', put_int(out, f[1] + first_index), out += ' ',
        put_int(out, f[2] + first_index);
    out += '\n';
  }
}

std::string text_ply(const Polyx &m) {
  std::string out = ply_header(m, "ascii");
  put_records(out, m, "", "3 ", 0);
  return out;
}

std::string obj(const Polyx &m) {
  std::string out = "# torus\n";
  put_records(out, m, "v ", "f ", 1);
  return out;
}

std::string off(const Polyx &m) {
  std::string out =
      "OFF\n" + std::to_string(m.vertices.size()) + " " + std::to_string(m.faces.size()) + " 0\n";
  put_records(out, m, "", "3 ", 0);
  return out;
}

// The input files, written once into a temporary directory.
struct Inputs {
  std::string dir, binary, text, obj, off;
  std::vector<std::string> more;  // written later, removed with the rest
  size_t faces = 0;
  Inputs() {
    char pattern[] = "/tmp/orvex_io_bench_XXXXXX";
    dir = mkdtemp(pattern) ? pattern : "/tmp";
    Polyx m = shapes::torus(1.0f, 0.3f, 1000, 500);
    faces = m.faces.size();
    binary = write("torus_bin.ply", binary_ply(m));
    text = write("torus_txt.ply", text_ply(m));
    obj = write("torus.obj", ::obj(m));
    off = write("torus.off", ::off(m));
  }
  ~Inputs() {
    for (const std::string *f : {&binary, &text, &obj, &off}) unlink(f->c_str());
    for (const std::string &f : more) unlink(f.c_str());
    rmdir(dir.c_str());
  }
  std::string write(const char *name, const std::string &bytes) {
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    return path;
  }
};

Inputs &inputs() {
  static Inputs in;
  return in;
}

// One fread of the whole file into a fresh buffer; returns the bytes read.
size_t fread_whole(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return 0;
  struct stat st;
  fstat(fileno(f), &st);
  char *buf = static_cast<char *>(malloc(size_t(st.st_size) + 1));
  size_t n = fread(buf, 1, size_t(st.st_size) + 1, f);
  benchmark::DoNotOptimize(buf[n / 2]);
  free(buf);
  fclose(f);
  return n;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Median of several floor measurements, taken right before the reads.
double fread_floor(const std::string &path) {
  std::vector<double> t;
  for (int i = 0; i < 15; i++) {
    auto t0 = Clock::now();
    fread_whole(path);
    t.push_back(seconds_since(t0));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Reads the file once into a fresh mesh; returns its face count, 0 on failure.
size_t read_ours(const std::string &path) {
  Polyx m;
  return read_mesh_file(path.c_str(), &m) ? m.faces.size() : 0;
}

template <typename Reader>
void read_benchmark(benchmark::State &state, const std::string &path, Reader read,
                    size_t expected_faces) {
  set_verbose(0);
  const double floor = fread_floor(path);
  struct stat st;
  stat(path.c_str(), &st);
  const double mb = double(st.st_size) / 1e6;
  double total = 0;
  size_t faces = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    faces = read(path);
    if (!faces) state.SkipWithError("read failed");
    total += seconds_since(t0);
  }
  set_verbose(1);
  const double per_read = total / double(state.iterations());
  if (faces != expected_faces) state.SkipWithError("wrong face count");
  state.counters["file_MB"] = mb;
  state.counters["MB_per_s"] = mb / per_read;
  state.counters["fread_MB_per_s"] = mb / floor;
  state.counters["x_fread"] = per_read / floor;
}

void BM_ReadBinaryPly(benchmark::State &state) {
  read_benchmark(state, inputs().binary, read_ours, inputs().faces);
}
void BM_ReadTextPly(benchmark::State &state) {
  read_benchmark(state, inputs().text, read_ours, inputs().faces);
}
void BM_ReadObj(benchmark::State &state) {
  read_benchmark(state, inputs().obj, read_ours, inputs().faces);
}
void BM_ReadOff(benchmark::State &state) {
  read_benchmark(state, inputs().off, read_ours, inputs().faces);
}

// The bunny subdivided `levels` times, written once as binary PLY.
struct Bunny {
  std::string path;
  size_t faces = 0;
};
const Bunny *bunny(int levels) {
  static Bunny made[5];
  Bunny &b = made[levels];
  if (!b.path.empty()) return &b;
  set_verbose(0);
  Polyx *m = Polyx::read_mesh("/usr/share/glmark2/models/bunny.obj");
  set_verbose(1);
  if (!m) return nullptr;
  for (int i = 0; i < levels; i++) m->subdivide_mesh(SubdivisionScheme::loop_fixed_weights);
  m->clear_derived(Polyx::Stale::connectivity);
  m->normals.clear();
  b.path = inputs().dir + "/bunny" + std::to_string(levels) + ".ply";
  inputs().more.push_back(b.path);
  b.faces = m->faces.size();
  set_verbose(0);
  m->write_mesh(b.path.c_str());
  set_verbose(1);
  delete m;
  return &b;
}

void BM_ReadBinaryPlyBunny(benchmark::State &state) {
  const Bunny *b = bunny(int(state.range(0)));
  if (!b) {
    state.SkipWithError("glmark2-data's bunny.obj is not installed");
    return;
  }
  read_benchmark(state, b->path, read_ours, b->faces);
}

BENCHMARK(BM_ReadBinaryPly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBinaryPlyBunny)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextPly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadObj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOff)->Unit(benchmark::kMillisecond);

#ifdef ORVEX_HAVE_ASSIMP
// The same OFF file through assimp's importer, without post-processing.
size_t read_assimp(const std::string &path) {
  Assimp::Importer importer;
  const aiScene *scene = importer.ReadFile(path, 0);
  if (!scene) return 0;
  size_t faces = 0;
  for (unsigned i = 0; i < scene->mNumMeshes; i++) faces += scene->mMeshes[i]->mNumFaces;
  return faces;
}
void BM_ReadOffAssimp(benchmark::State &state) {
  read_benchmark(state, inputs().off, read_assimp, inputs().faces);
}
BENCHMARK(BM_ReadOffAssimp)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
