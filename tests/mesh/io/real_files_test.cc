// Meshes that nobody here wrote: the test corpus of another mesh library
// (Debian package assimp-testmodels) and glmark2's models (glmark2-data).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/io/mesh_reader.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_files.h"

using namespace polyx;

namespace {

namespace fs = std::filesystem;

std::string corpus_root() {
  for (const char *dir : {"/usr/share/assimp-testmodels", "/usr/share/assimp/models"})
    if (fs::is_directory(dir)) return dir;
  return "";
}

// The corpus files of the formats read here (by their extensions; the
// corpus has no SM, ray or VIVID files), as paths below the root.
std::vector<std::string> corpus_files(const std::string &root) {
  std::vector<std::string> files;
  for (const auto &e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    for (char &ch : ext) ch = char(tolower((unsigned char)ch));
    if (ext == ".ply" || ext == ".obj" || ext == ".off" || ext == ".3ds" || ext == ".stl")
      files.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool in_invalid(const std::string &file) { return file.rfind("invalid/", 0) == 0; }

// The files outside invalid/ that cannot be read, each with the line its
// failure prints. Both are broken files.
const std::map<std::string, std::string> unreadable = {
    // Four faces declared, the third and fourth missing.
    {"OFF/invalid.off", "Couldn't read vertex count for face 2 in ["},
    // Its body is 69 bytes shorter than its header claims.
    {"PLY/pond.0.ply", "Vertex data of ["},
};

// The one file of invalid/ whose fault (a material that does not exist) is
// in what is not read.
const char *const readable_invalid = "invalid/malformed2.obj";

TEST(RealFiles, EveryCorpusFileReadsOrFailsWithItsReason) {
  const std::string root = corpus_root();
  if (root.empty()) GTEST_SKIP() << "assimp-testmodels is not installed; no corpus to read";
  int outside = 0, read = 0;
  for (const std::string &file : corpus_files(root)) {
    const std::string path = root + "/" + file;
    Polyx m;
    testfiles::ReadOutcome r = testfiles::read_capturing(path, m);
    const bool invalid = in_invalid(file);
    const auto known = unreadable.find(file);
    const bool should_read = invalid ? file == readable_invalid : known == unreadable.end();
    if (!invalid) outside++;
    if (r.ok && !invalid) read++;
    EXPECT_EQ(r.ok, should_read) << file << "\n" << r.err;
    if (r.ok) {
      EXPECT_FALSE(m.vertices.empty() && m.faces.empty()) << file;
      for (const Face &f : m.faces)
        for (int k = 0; k < 3; k++) ASSERT_LT(size_t(f[k]), m.vertices.size()) << file;
    } else {
      EXPECT_NE(r.err.find("\nError reading file [" + path + "]\n"), std::string::npos) << file;
      // Another line, before the closing one, names the file and says why.
      EXPECT_LT(r.err.find("[" + path + "]"), r.err.find("\nError reading file [")) << r.err;
      if (known != unreadable.end()) {
        EXPECT_NE(r.err.find(known->second), std::string::npos) << file << "\n" << r.err;
      }
    }
  }
  EXPECT_GT(outside, 0);
  RecordProperty("read_outside_invalid", std::to_string(read) + " of " + std::to_string(outside));
}

// Of the corpus files outside invalid/ in the formats read here, at least
// 95 % read.
TEST(RealFiles, AtLeast95PercentOfTheCorpusRead) {
  const std::string root = corpus_root();
  if (root.empty()) GTEST_SKIP() << "assimp-testmodels is not installed; no corpus to read";
  int outside = 0, read = 0;
  std::string failures;
  for (const std::string &file : corpus_files(root)) {
    if (in_invalid(file)) continue;
    Polyx m;
    testfiles::ReadOutcome r = testfiles::read_capturing(root + "/" + file, m);
    outside++;
    if (r.ok)
      read++;
    else
      failures += file + ": " + r.err + "\n";
  }
  ASSERT_GT(outside, 0);
  EXPECT_GE(read * 100, outside * 95) << read << " of " << outside << " read\n" << failures;
  RecordProperty("read", std::to_string(read) + " of " + std::to_string(outside));
}

// Files that the corpus holds in two forms read as the same mesh.
TEST(RealFiles, OtherEncodingsReadAsTheSameMesh) {
  const std::string root = corpus_root();
  if (root.empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
  const std::pair<const char *, const char *> same[] = {{"OBJ/box_UTF16BE.obj", "OBJ/box.obj"}};
  for (const auto &[a_file, b_file] : same) {
    if (!fs::exists(root + "/" + a_file) || !fs::exists(root + "/" + b_file)) continue;
    Polyx a, b;
    testfiles::ReadOutcome ra = testfiles::read_capturing(root + "/" + a_file, a);
    testfiles::ReadOutcome rb = testfiles::read_capturing(root + "/" + b_file, b);
    ASSERT_TRUE(ra.ok && rb.ok) << ra.err << rb.err;
    EXPECT_FALSE(a.faces.empty()) << a_file;
    EXPECT_EQ(a.vertices, b.vertices) << a_file;
    EXPECT_EQ(a.faces, b.faces) << a_file;
  }
}

// STL repeats every shared corner; welding must find the shared vertices
// that the same model has in other formats.
TEST(RealFiles, StlWeldsToTheVerticesOfTheSameModel) {
  const std::string root = corpus_root();
  if (root.empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
  const std::pair<const char *, const char *> same_model[] = {
      {"STL/Spider_binary.stl", "STL/Spider_ascii.stl"}, {"STL/Wuson.stl", "OBJ/WusonOBJ.obj"}};
  for (const auto &[stl, other] : same_model) {
    if (!fs::exists(root + "/" + stl) || !fs::exists(root + "/" + other)) continue;
    Polyx a, b;
    testfiles::ReadOutcome ra = testfiles::read_capturing(root + "/" + stl, a);
    testfiles::ReadOutcome rb = testfiles::read_capturing(root + "/" + other, b);
    ASSERT_TRUE(ra.ok && rb.ok) << ra.err << rb.err;
    EXPECT_GT(a.faces.size(), 100u) << stl;
    EXPECT_EQ(a.vertices.size(), b.vertices.size()) << stl << " vs " << other;
    EXPECT_EQ(a.faces.size(), b.faces.size()) << stl << " vs " << other;
  }
}

// What the header of a PLY file says, and the triangles its face records
// make (sum of count - 2), found by walking the records independently of
// the reader: text records by their first number, binary ones (uchar count,
// int indices, the only layout used below) by their count byte.
struct PlyFacts {
  long vertices = -1;
  long triangles = 0;
};

PlyFacts ply_facts(const std::string &path, int binary_vertex_size) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string data = ss.str();
  PlyFacts facts;
  long faces = 0;
  std::istringstream header(data);
  std::string line;
  while (std::getline(header, line) && line.rfind("end_header", 0) != 0) {
    if (line.rfind("element vertex ", 0) == 0) facts.vertices = std::stol(line.substr(15));
    if (line.rfind("element face ", 0) == 0) faces = std::stol(line.substr(13));
  }
  size_t body = size_t(header.tellg());
  if (binary_vertex_size > 0) {
    size_t p = body + size_t(facts.vertices) * size_t(binary_vertex_size);
    for (long i = 0; i < faces && p < data.size(); i++) {
      int k = (unsigned char)data[p];
      facts.triangles += k - 2;
      p += 1 + 4 * size_t(k);
    }
  } else {
    std::istringstream text(data.substr(body));
    for (long i = 0; i < facts.vertices; i++) std::getline(text, line);
    for (long i = 0; i < faces; i++) {
      int k;
      text >> k;
      std::getline(text, line);
      facts.triangles += k - 2;
    }
  }
  return facts;
}

struct CountCase {
  const char *file;
  int binary_vertex_size;  // 0 for a text file
};

class RealPlyCounts : public testing::TestWithParam<CountCase> {};

TEST_P(RealPlyCounts, MatchTheFile) {
  std::string root = corpus_root();
  if (root.empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
  std::string path = root + "/PLY/" + GetParam().file;
  if (!fs::exists(path)) GTEST_SKIP() << path << " is not in this version of the corpus";
  PlyFacts facts = ply_facts(path, GetParam().binary_vertex_size);
  ASSERT_GT(facts.vertices, 0) << path;
  Polyx m;
  testfiles::ReadOutcome r = testfiles::read_capturing(path, m);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(long(m.vertices.size()), facts.vertices) << path;
  EXPECT_EQ(long(m.faces.size()), facts.triangles) << path;
}

INSTANTIATE_TEST_SUITE_P(Corpus, RealPlyCounts,
                         testing::Values(CountCase{"cube.ply", 0},         // text quads
                                         CountCase{"float-color.ply", 0},  // float colours
                                         CountCase{"points.ply", 0},       // a point set
                                         CountCase{"issue623.ply", 0},     // a vertex list
                                         CountCase{"Wuson.ply", 0},        // uchar-uint lists
                                         CountCase{"cube_binary.ply", 12}),
                         [](const testing::TestParamInfo<CountCase> &i) {
                           return param_name(i.param.file);
                         });  // binary triangles
// (pond.0.ply is left out: its body is 69 bytes shorter than its header
// claims, so it is one of the files that fail with a message.)

TEST(RealFiles, Glmark2BunnyObj) {
  const std::string path = "/usr/share/glmark2/models/bunny.obj";
  if (!fs::exists(path)) GTEST_SKIP() << "glmark2-data is not installed; no bunny.obj";
  Polyx m;
  testfiles::ReadOutcome r = testfiles::read_capturing(path, m);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(m.vertices.size(), 34835u);
  EXPECT_EQ(m.faces.size(), 69666u);
}

TEST(RealFiles, Glmark2ThreeDsModels) {
  for (const char *name : {"horse.3ds", "cat.3ds"}) {
    const std::string path = std::string("/usr/share/glmark2/models/") + name;
    if (!fs::exists(path)) GTEST_SKIP() << "glmark2-data is not installed; no " << name;
    Polyx m;
    testfiles::ReadOutcome r = testfiles::read_capturing(path, m);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_GT(m.vertices.size(), 1000u) << name;
    // Closed surfaces have about twice as many triangles as vertices.
    EXPECT_NEAR(double(m.faces.size()) / double(m.vertices.size()), 2.0, 0.2) << name;
    size_t finite = 0;
    for (const point &p : m.vertices)
      finite += std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    EXPECT_EQ(finite, m.vertices.size()) << name;
  }
}

}  // namespace
