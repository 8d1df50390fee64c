// Formats read through assimp: models of assimp's test corpus (Debian
// package assimp-testmodels) with counts known from the models themselves,
// small files written here, and what stays with the library's own readers.
#include "mesh/io/assimp_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mesh/io/mesh_reader.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_files.h"

using namespace polyx;

namespace {

namespace fs = std::filesystem;

std::string corpus_root() {
  for (const char *dir : {"/usr/share/assimp/models", "/usr/share/assimp-testmodels"})
    if (fs::is_directory(dir)) return dir;
  return "";
}

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ModelCase {
  const char *file;
  long vertices, faces;  // -1: counted from the COLLADA file itself
  bool colors;           // one colour per vertex
};

// A COLLADA file's positions (the count of its "positions" float array
// over 3) and triangles (the sum of its <triangles count=...>), for a file
// that stores one mesh as triangles and no two equal positions.
// The number in the attribute `name="..."` of the tag that starts at `at`;
// -1 when the tag has none.
long attribute_count(const std::string &text, size_t at, const std::string &name) {
  const size_t end = text.find('>', at);
  const size_t key = text.find(name + "=\"", at);
  if (key == std::string::npos || key > end) return -1;
  return std::stol(text.substr(key + name.size() + 2));
}

void collada_counts(const std::string &text, long *vertices, long *faces) {
  *vertices = -1;
  for (size_t at = text.find("<float_array"); at != std::string::npos;
       at = text.find("<float_array", at + 1)) {
    const size_t id = text.find("id=\"", at), end = text.find('>', at);
    if (id == std::string::npos || id > end) continue;
    const std::string value = text.substr(id + 4, text.find('"', id + 4) - (id + 4));
    const std::string suffix = "positions-array";
    if (value.size() >= suffix.size() &&
        value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0) {
      *vertices = attribute_count(text, at, "count") / 3;
      break;
    }
  }
  *faces = 0;
  for (size_t at = text.find("<triangles"); at != std::string::npos;
       at = text.find("<triangles", at + 1))
    *faces += std::max(0L, attribute_count(text, at, "count"));
}

class AssimpModel : public testing::TestWithParam<ModelCase> {};

TEST_P(AssimpModel, ReadsWithItsCounts) {
  const std::string root = corpus_root();
  if (root.empty()) GTEST_SKIP() << "assimp-testmodels is not installed; no models to read";
  const ModelCase &c = GetParam();
  const std::string path = root + "/" + c.file;
  if (!fs::exists(path)) GTEST_SKIP() << path << " is not in this version of the corpus";
  long vertices = c.vertices, faces = c.faces;
  if (vertices < 0) collada_counts(read_all(path), &vertices, &faces);
  ASSERT_GT(vertices, 0) << path;
  Polyx m;
  const testfiles::ReadOutcome r = testfiles::read_capturing(path, m);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(long(m.vertices.size()), vertices) << path;
  EXPECT_EQ(long(m.faces.size()), faces) << path;
  EXPECT_EQ(m.colors.size(), c.colors ? m.vertices.size() : 0) << path;
  EXPECT_TRUE(m.normals.empty()) << path;
  for (const Face &f : m.faces)
    for (int k = 0; k < 3; k++) ASSERT_LT(size_t(f[k]), m.vertices.size()) << path;
  EXPECT_EQ(r.err, "Reading " + path + "... Done.\n");
}

// Each box is 8 corners and 6 sides of 2 triangles, counted by hand: the
// files store 24 corners (each side with its own normals and texture
// coordinates), which are joined by position.
INSTANTIATE_TEST_SUITE_P(
    Corpus, AssimpModel,
    testing::Values(
        // glTF 2 with its buffer in a .bin file beside it.
        ModelCase{"glTF2/BoxTextured-glTF/BoxTextured.gltf", 8, 12, false},
        // GLB begins "glTF", which the OBJ reader takes and finds empty.
        ModelCase{"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", 8, 12, false},
        // Two nodes draw one box mesh at two places.
        ModelCase{"glTF/TwoBoxes/TwoBoxes.gltf", 16, 24, false},
        // A binary FBX box with a colour per vertex.
        ModelCase{"FBX/box.fbx", 8, 12, true},
        ModelCase{"Collada/cube_triangulate.dae", -1, -1, false},
        // Three meshes (one per material) over the positions of one box.
        ModelCase{"Collada/kwxport_test_vcolors.dae", -1, -1, true},
        // Files that begin as OBJ or SM would: "version 1" (one triangle),
        // "f 1 0 0" (a colour line before a hexahedron).
        ModelCase{"SMD/triangle.smd", 3, 1, false},
        ModelCase{"NFF/NFF/hexahedron.nff", 8, 12, false}),
    [](const testing::TestParamInfo<ModelCase> &i) { return param_name(i.param.file); });

// Two triangles that share an edge, each an object of its own in an AC3D
// file: their shared corners are one vertex each.
const char *const two_objects =
    "AC3Db\n"
    // AC3D's keyword for the specular colour, written in two pieces.
    "MATERIAL \"\" rgb 1 1 1  amb 0.2 0.2 0.2  emis 0 0 0  sp"
    "ec 0.5 0.5 0.5  shi 10  trans 0\n"
    "OBJECT world\nkids 2\n"
    "OBJECT poly\nname \"a\"\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\nnumsurf 1\nSURF 0x10\nmat 0\n"
    "refs 3\n0 0 0\n1 0 0\n2 0 0\nkids 0\n"
    "OBJECT poly\nname \"b\"\nnumvert 3\n1 0 0\n1 1 0\n0 1 0\nnumsurf 1\nSURF 0x10\nmat 0\n"
    "refs 3\n0 0 0\n1 0 0\n2 0 0\nkids 0\n";

TEST(AssimpReader, JoinsCornersAcrossObjects) {
  testfiles::TempDir dir;
  const std::string path = dir.write("two.ac", two_objects);
  Polyx m;
  const testfiles::ReadOutcome r = testfiles::read_capturing(path, m);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(m.vertices.size(), 4u);
  ASSERT_EQ(m.faces.size(), 2u);
  // The faces keep their corners' order: the edge from (1,0,0) to (0,1,0)
  // runs one way in the first and the other way in the second.
  for (const Face &f : m.faces) {
    const point &a = m.vertices[f[0]], &b = m.vertices[f[1]], &c = m.vertices[f[2]];
    const vec n = cross(b - a, c - a);
    EXPECT_GT(n[2], 0.0f);
  }
}

TEST(AssimpReader, NotImportedGivesAssimpsReasonOnOneLine) {
  testfiles::TempDir dir;
  const std::string path = dir.write("bad.dae", "<?xml version=\"1.0\"?>\n<COLLADA>\n");
  Polyx m;
  const AssimpRead r = read_with_assimp(path.c_str(), path.c_str(), &m);
  EXPECT_EQ(r.status, AssimpStatus::not_imported);
  EXPECT_FALSE(r.reason.empty());
  EXPECT_EQ(r.reason.find('\n'), std::string::npos) << r.reason;
  EXPECT_TRUE(m.vertices.empty() && m.faces.empty());
}

// A file of another format that holds no triangles (a point set) is
// refused as any empty read is.
TEST(AssimpReader, PointsAloneAreNoMesh) {
  testfiles::TempDir dir;
  const std::string path = dir.write(
      "points.ac",
      "AC3Db\nOBJECT world\nkids 1\nOBJECT poly\nname \"p\"\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\n"
      "kids 0\n");
  Polyx m;
  const testfiles::ReadOutcome r = testfiles::read_capturing(path, m);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.err.find("[" + path + "]"), std::string::npos) << r.err;
  EXPECT_TRUE(m.faces.empty());
}

// Standard input keeps to the library's own formats: the AC3D file that
// reads by name is an unknown type there, with today's message.
TEST(AssimpReader, StandardInputIsNotSentToAssimp) {
  const testfiles::ChildRead r = testfiles::read_stdin_in_child(two_objects);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err,
            "Reading standard input... Unknown file type of [standard input]: it begins with "
            "\"AC3Db\\x0AMA\", the start of none of PLY, OBJ, OFF, SM, ray, 3DS, VIVID and STL\n"
            "\nError reading file [standard input]\n");
}

// A file that a guessed reader fails on, and that assimp cannot read
// either, keeps the guessed reader's message.
TEST(AssimpReader, GuessedFormatKeepsItsMessageWhenAssimpFails) {
  testfiles::TempDir dir;
  const std::string path = dir.write("f", "v 1 2\n");
  Polyx m;
  const testfiles::ReadOutcome r = testfiles::read_capturing(path, m);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err.find("assimp"), std::string::npos) << r.err;
}

}  // namespace
