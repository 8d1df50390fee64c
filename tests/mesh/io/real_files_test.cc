// Meshes that nobody here wrote: the test corpus of another mesh library
// (Debian package assimp-testmodels) and glmark2's bunny (glmark2-data).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/io/mesh_reader.h"
#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;

std::string corpus_root() {
  for (const char *dir : {"/usr/share/assimp-testmodels", "/usr/share/assimp/models"})
    if (fs::is_directory(dir)) return dir;
  return "";
}

std::vector<std::string> corpus_files() {
  std::vector<std::string> files;
  std::string root = corpus_root();
  if (root.empty()) return files;
  for (const auto &e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    for (char &ch : ext) ch = char(tolower((unsigned char)ch));
    if (ext == ".ply" || ext == ".obj") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(RealFiles, EveryCorpusFileReadsOrFailsWithAMessage) {
  std::vector<std::string> files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "assimp-testmodels is not installed; no corpus to read";
  int read = 0;
  for (const std::string &path : files) {
    Polyx m;
    testfiles::ReadOutcome r = testfiles::read_capturing(path, m);
    if (r.ok) {
      read++;
      EXPECT_FALSE(m.vertices.empty() && m.faces.empty()) << path;
      for (const Face &f : m.faces)
        for (int k = 0; k < 3; k++) ASSERT_LT(size_t(f[k]), m.vertices.size()) << path;
    } else {
      EXPECT_NE(r.err.find("\nError reading file [" + path + "]\n"), std::string::npos) << path;
    }
  }
  // Most of the corpus is in the dialect read here.
  EXPECT_GT(read, int(files.size()) / 2) << read << " of " << files.size();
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
                         testing::Values(CountCase{"cube.ply", 0},            // text quads
                                         CountCase{"float-color.ply", 0},     // float colours
                                         CountCase{"points.ply", 0},          // a point set
                                         CountCase{"cube_binary.ply", 12}));  // binary triangles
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

}  // namespace
