#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "tests/support/shapes.h"

using namespace polyx;

namespace {

using Faces = std::vector<Face>;
using Ints = std::vector<int>;

std::string stderr_of(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The triangle rotated so that its smallest index comes first: the same face
// with the same orientation compares equal.
Face cyclic(const Face &f) {
  int r = 0;
  if (f[1] < f[r]) r = 1;
  if (f[2] < f[r]) r = 2;
  return Face(f[r], f[(r + 1) % 3], f[(r + 2) % 3]);
}

std::map<std::array<int, 3>, int> oriented_set(const Faces &faces) {
  std::map<std::array<int, 3>, int> set;
  for (const Face &f : faces) {
    if (f[0] == f[1] || f[1] == f[2] || f[2] == f[0]) continue;
    const Face c = cyclic(f);
    set[{c[0], c[1], c[2]}]++;
  }
  return set;
}

Faces unpacked(const Ints &strips) {
  Polyx m;
  m.strips = strips;
  stderr_of([&] { m.unpack_strips(); });
  return m.faces;
}

// ---- convert_strips

TEST(ConvertStrips, ConvertsBothWays) {
  const Ints prefixed = {3, 10, 11, 12, 2, 13, 14};
  const Ints terminated = {10, 11, 12, -1, 13, 14, -1};
  Polyx m;
  m.strips = prefixed;
  m.convert_strips(Polyx::StripForm::terminated);
  EXPECT_EQ(m.strips, terminated);
  m.convert_strips(Polyx::StripForm::length_prefixed);
  EXPECT_EQ(m.strips, prefixed);
}

TEST(ConvertStrips, ListsAlreadyInTheTargetFormAreLeftAlone) {
  using Form = Polyx::StripForm;
  struct Case {
    Form to;
    Ints strips;
  };
  const std::vector<Case> cases = {
      {Form::terminated, {10, 11, 12, -1}},
      {Form::length_prefixed, {3, 10, 11, 12}},
      {Form::terminated, {}},
      {Form::length_prefixed, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "to terminated " << (c.to == Form::terminated) << ", size " << c.strips.size());
    Polyx m;
    m.strips = c.strips;
    m.convert_strips(c.to);
    EXPECT_EQ(m.strips, c.strips);
  }
}

// ---- unpack_strips and ensure_faces

TEST(UnpackStrips, AlternatesOrientationAndReportsTheCount) {
  Polyx m;
  m.strips = {5, 0, 1, 2, 3, 4};
  EXPECT_EQ(stderr_of([&] { m.unpack_strips(); }),
            "Unpacking triangle strips... Done.\n  3 triangles\n");
  EXPECT_EQ(m.faces, (Faces{Face(0, 1, 2), Face(2, 1, 3), Face(2, 3, 4)}));
}

TEST(UnpackStrips, StripsShorterThanThreeGiveNoTriangle) {
  Polyx m;
  m.strips = {2, 7, 8, 0, 3, 0, 1, 2, 1, 9};
  EXPECT_EQ(stderr_of([&] { m.unpack_strips(); }),
            "Unpacking triangle strips... Done.\n  1 triangles\n");
  EXPECT_EQ(m.faces, (Faces{Face(0, 1, 2)}));

  Polyx only_short;
  only_short.strips = {2, 0, 1, 1, 2};
  EXPECT_EQ(stderr_of([&] { only_short.unpack_strips(); }),
            "Unpacking triangle strips... Done.\n  0 triangles\n");
  EXPECT_TRUE(only_short.faces.empty());
}

TEST(UnpackStrips, KeepsExistingFaces) {
  Polyx m = shapes::triangle();
  m.strips = {4, 0, 1, 2, 3};
  EXPECT_EQ(stderr_of([&] { m.unpack_strips(); }), "");
  EXPECT_EQ(m.faces, (Faces{Face(0, 1, 2)}));
}

TEST(EnsureFaces, PrefersStripsToTheGrid) {
  Polyx m = shapes::two_triangles();
  m.faces.clear();
  m.strips = {3, 2, 1, 3};
  m.grid = {0, 1, 2, 3};
  m.grid_width = m.grid_height = 2;
  m.ensure_faces();
  EXPECT_EQ(m.faces, (Faces{Face(2, 1, 3)}));
}

// ---- triangulate_grid. Every face made here is well shaped, so sliver
// removal keeps it whatever the feature size.

struct GridCase {
  const char *name;
  std::vector<point> vertices;
  Ints grid;
  int width, height;
  Faces faces;
};

TEST(TriangulateGrid, CutsQuadsAndFillsThreeCornerQuads) {
  // Cells, row-major: c00 = vertex 0, c01 = 1, c10 = 2, c11 = 3.
  const std::vector<point> square = {point(0, 0, 1), point(1, 0, 1), point(0, 1, 1),
                                     point(1, 1, 1)};
  const std::vector<point> long_c01_c10 = {point(0, 0, 1), point(2, -1, 1), point(0, 1, 1),
                                           point(1, 1, 1)};
  const std::vector<point> long_c00_c11 = {point(0, 0, 1), point(1, 0, 1), point(0, 1, 1),
                                           point(1.5f, 1.5f, 1)};
  const Ints all = {0, 1, 2, 3};
  const std::vector<GridCase> cases = {
      {"tie cuts c01 to c10", square, all, 2, 2, {Face(0, 1, 2), Face(1, 3, 2)}},
      {"c01-c10 longer", long_c01_c10, all, 2, 2, {Face(0, 1, 3), Face(0, 3, 2)}},
      {"c00-c11 longer", long_c00_c11, all, 2, 2, {Face(0, 1, 2), Face(1, 3, 2)}},
      {"c00 missing", square, {-1, 1, 2, 3}, 2, 2, {Face(1, 3, 2)}},
      {"c01 missing", square, {0, -1, 2, 3}, 2, 2, {Face(0, 3, 2)}},
      {"c10 missing", square, {0, 1, -1, 3}, 2, 2, {Face(0, 1, 3)}},
      {"c11 missing", square, {0, 1, 2, -1}, 2, 2, {Face(0, 1, 2)}},
      {"two missing", square, {0, -1, 2, -1}, 2, 2, {}},
      {"one row", square, all, 4, 1, {}},
      {"one column", square, all, 1, 4, {}},
  };
  for (const GridCase &c : cases) {
    SCOPED_TRACE(c.name);
    Polyx m;
    m.vertices = c.vertices;
    m.grid = c.grid;
    m.grid_width = c.width;
    m.grid_height = c.height;
    const std::string out = stderr_of([&] { m.triangulate_grid(); });
    EXPECT_EQ(m.faces, c.faces);
    const std::string head = "Triangulating... " + std::to_string(c.faces.size()) + " faces.\n  ";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_TRUE(ends_with(out, "  ")) << out;
    EXPECT_EQ(m.grid, c.grid);
  }
}

TEST(TriangulateGrid, CleansSamplesThatAreMissingOrOutOfRange) {
  // Row 0: a vertex at the origin, an index below -1. Row 1: an index past the
  // vertex list, and a valid one. Row 2: all valid.
  Polyx m;
  m.vertices = {point(0, 0, 0), point(1, 0, 1), point(0, 1, 1), point(1, 1, 1)};
  m.grid = {0, -7, 4, 3, 1, 2};
  m.grid_width = 2;
  m.grid_height = 3;
  stderr_of([&] { m.triangulate_grid(); });
  EXPECT_EQ(m.grid, (Ints{-1, -1, -1, 3, 1, 2}));
  // Only the quad of rows 1 and 2 has three valid corners (c00 missing).
  EXPECT_EQ(m.faces, (Faces{Face(3, 2, 1)}));
}

// ---- ensure_strips

struct StripCase {
  const char *name;
  Faces faces;
  Ints strips;
  const char *summary;
};

TEST(EnsureStrips, BuildsTheExpectedStrips) {
  const std::vector<StripCase> cases = {
      {"one triangle", {Face(0, 1, 2)}, {3, 0, 1, 2}, "1 strips (Avg. length 1.0)"},
      // The stack pops face 1 first; its best edge is edge 2.
      {"two triangles",
       {Face(0, 1, 2), Face(2, 1, 3)},
       {4, 3, 2, 1, 0},
       "1 strips (Avg. length 2.0)"},
      {"two quads",
       {Face(0, 1, 4), Face(0, 4, 3), Face(1, 2, 5), Face(1, 5, 4)},
       {6, 2, 5, 1, 4, 0, 3},
       "1 strips (Avg. length 4.0)"},
      // Not linked, so each face is a strip of its own.
      {"flipped pair",
       {Face(0, 1, 2), Face(1, 2, 3)},
       {3, 0, 1, 2, 3, 1, 2, 3},
       "2 strips (Avg. length 1.0)"},
  };
  for (const StripCase &c : cases) {
    SCOPED_TRACE(c.name);
    Polyx m;
    m.vertices.resize(6, point(1, 1, 1));
    m.faces = c.faces;
    const std::string out = stderr_of([&] { m.ensure_strips(); });
    EXPECT_EQ(m.strips, c.strips);
    EXPECT_TRUE(
        ends_with(out, std::string("Building triangle strips... Done.\n  ") + c.summary + "\n"))
        << out;
    EXPECT_EQ(oriented_set(unpacked(m.strips)), oriented_set(c.faces));
  }
}

TEST(EnsureStrips, TwoTrianglesUnpackToTheSameOrientedTriangles) {
  Polyx m = shapes::two_triangles();
  stderr_of([&] { m.ensure_strips(); });
  EXPECT_EQ(unpacked(m.strips), (Faces{Face(3, 2, 1), Face(1, 2, 0)}));
}

TEST(EnsureStrips, DoesNothingWithoutFacesOrWithStrips) {
  Polyx none;
  none.vertices = {point(1, 0, 0)};
  EXPECT_EQ(stderr_of([&] { none.ensure_strips(); }), "");
  EXPECT_TRUE(none.strips.empty());

  Polyx m = shapes::two_triangles();
  m.strips = {3, 0, 1, 2};
  EXPECT_EQ(stderr_of([&] { m.ensure_strips(); }), "");
  EXPECT_EQ(m.strips, (Ints{3, 0, 1, 2}));
}

// Unpacking the strips gives back every face with its orientation.
TEST(EnsureStrips, StripsReproduceEveryFaceOnFixtureMeshes) {
  struct MeshCase {
    const char *name;
    Polyx mesh;
  };
  std::vector<MeshCase> cases;
  cases.push_back({"tetrahedron", shapes::tetrahedron()});
  cases.push_back({"octahedron", shapes::octahedron()});
  cases.push_back({"sphere", shapes::sphere(1.0f, 12, 16)});
  cases.push_back({"inward sphere", shapes::sphere(1.0f, 7, 9, true)});
  cases.push_back({"torus", shapes::torus(1.0f, 0.3f, 24, 13)});
  cases.push_back({"grid", shapes::grid(9, 6)});
  cases.push_back({"cylinder", shapes::cylinder(1.0f, 2.0f, 5, 11)});
  cases.push_back({"saddle", shapes::saddle(8, 1.0f)});
  for (MeshCase &c : cases) {
    SCOPED_TRACE(c.name);
    Polyx &m = c.mesh;
    stderr_of([&] { m.ensure_strips(); });
    const Faces back = unpacked(m.strips);
    EXPECT_EQ(back.size(), m.faces.size());
    EXPECT_EQ(oriented_set(back), oriented_set(m.faces));
  }
}

// FNV-1a over the bytes of every entry, low byte first.
uint64_t checksum(const Ints &strips) {
  uint64_t h = 14695981039346656037ull;
  for (int x : strips) {
    const uint32_t u = (uint32_t)x;
    for (int b = 0; b < 4; b++) {
      h ^= (u >> (8 * b)) & 0xffu;
      h *= 1099511628211ull;
    }
  }
  return h;
}

// Pins the exact strips of manifold meshes without degenerate faces (the
// bunny is one too) by size and checksum, recorded from the builder's
// output: drawn and written strips follow this order, so it must not change.
TEST(EnsureStrips, ManifoldMeshesKeepTheirExactStrips) {
  struct Golden {
    const char *name;
    std::function<Polyx()> make;
    size_t size;
    uint64_t sum;
  };
  const std::vector<Golden> cases = {
      {"tetrahedron", [] { return shapes::tetrahedron(); }, 7, 0x29feaf744b3fcc22ull},
      {"octahedron", [] { return shapes::octahedron(); }, 17, 0x06d2654cc52318efull},
      {"sphere", [] { return shapes::sphere(1.0f, 12, 16); }, 481, 0x9904090e35eb69feull},
      {"torus", [] { return shapes::torus(1.0f, 0.3f, 24, 13); }, 627, 0x371126fff38cd3e8ull},
      {"grid", [] { return shapes::grid(9, 6); }, 126, 0x95d1d8baa3843d65ull},
      {"cylinder", [] { return shapes::cylinder(1.0f, 2.0f, 5, 11); }, 143, 0x4d58f0850461bcb9ull},
  };
  for (const Golden &c : cases) {
    SCOPED_TRACE(c.name);
    Polyx m = c.make();
    stderr_of([&] { m.ensure_strips(); });
    EXPECT_EQ(m.strips.size(), c.size);
    EXPECT_EQ(checksum(m.strips), c.sum);
  }

  const char *bunny = "/usr/share/glmark2/models/bunny.obj";
  if (!std::filesystem::exists(bunny)) GTEST_SKIP() << "glmark2-data is not installed; no bunny";
  std::unique_ptr<Polyx> m;
  stderr_of([&] { m.reset(Polyx::read_mesh(bunny)); });
  ASSERT_NE(m, nullptr);
  stderr_of([&] { m->ensure_strips(); });
  EXPECT_EQ(m->strips.size(), 94542u);
  EXPECT_EQ(checksum(m->strips), 0x9aa13d264fa147b7ull);
}

// Each face rotated to its least rotation, counted: equal for two face lists
// that hold the same triangles the same number of times with the same
// orientation, degenerate ones included.
std::map<std::array<int, 3>, int> rotation_multiset(const Faces &faces) {
  std::map<std::array<int, 3>, int> set;
  for (const Face &f : faces) {
    std::array<int, 3> least = {f[0], f[1], f[2]};
    for (int r = 1; r < 3; r++) least = std::min(least, {f[r], f[(r + 1) % 3], f[(r + 2) % 3]});
    set[least]++;
  }
  return set;
}

// Builds the strips of `faces` and checks that they are well formed
// length-prefixed strips of valid indices, that they hold as many triangles
// as there are faces, and that ensure_faces on them gives every face back.
void expect_strips_give_back(const Faces &faces, int nv) {
  Polyx m;
  m.vertices.resize(nv, point(1, 1, 1));
  m.faces = faces;
  stderr_of([&] { m.ensure_strips(); });

  size_t i = 0, triangles = 0;
  while (i < m.strips.size()) {
    const int len = m.strips[i];
    ASSERT_GE(len, 3) << "strip at " << i;
    ASSERT_LE(i + 1 + len, m.strips.size()) << "strip at " << i;
    for (int k = 1; k <= len; k++) {
      ASSERT_GE(m.strips[i + k], 0) << "entry " << i + k;
      ASSERT_LT(m.strips[i + k], nv) << "entry " << i + k;
    }
    triangles += len - 2;
    i += 1 + len;
  }
  EXPECT_EQ(triangles, faces.size());

  Polyx back;
  back.vertices = m.vertices;
  back.strips = m.strips;
  stderr_of([&] { back.ensure_faces(); });
  // Name only the triangles whose counts differ; whole lists would be cut.
  std::map<std::array<int, 3>, int> diff = rotation_multiset(faces);
  for (const auto &kv : rotation_multiset(back.faces)) diff[kv.first] -= kv.second;
  for (const auto &kv : diff) {
    EXPECT_EQ(kv.second, 0) << "triangle (" << kv.first[0] << ", " << kv.first[1] << ", "
                            << kv.first[2] << "): faces minus faces from strips";
  }
}

// A face that repeats a vertex holds it at two corners, so the walk must
// find a face's corners by the edge it shares with the strip. Found by one
// vertex, (0, 0, 1) after (0, 1, 2) would come out as (1, 0, 1); and a face
// so misread would be left by an edge the strip does not hold, so that the
// proper face (0, 2, 1) after (0, 1, 0) would come out as (0, 0, 1).
TEST(EnsureStrips, FacesThatRepeatAVertexAreReproduced) {
  struct Case {
    const char *name;
    Faces faces;
    Ints strips;
  };
  const std::vector<Case> cases = {
      {"enters a face with a repeated vertex", {Face(0, 0, 1), Face(0, 1, 2)}, {4, 2, 0, 1, 0}},
      {"leaves it by the edge the strip holds",
       {Face(0, 1, 0), Face(0, 2, 1), Face(0, 0, 3)},
       {4, 3, 0, 0, 1, 3, 0, 2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Polyx m;
    m.vertices.resize(4, point(1, 1, 1));
    m.faces = c.faces;
    stderr_of([&] { m.ensure_strips(); });
    EXPECT_EQ(m.strips, c.strips);
    expect_strips_give_back(c.faces, 4);
  }
}

// At an edge of three or more faces the across-edge links are not
// reciprocal (face 1 links to face 0, which links to face 2), and copies of
// a face, or of it flipped, link to each other across every edge.
TEST(EnsureStrips, NonManifoldFixturesGiveBackEveryFace) {
  const std::vector<Faces> cases = {
      {Face(0, 1, 2), Face(1, 0, 3), Face(1, 0, 4)},
      {Face(0, 1, 2), Face(0, 2, 1), Face(0, 1, 2), Face(1, 2, 0), Face(0, 2, 1)},
      {Face(0, 1, 2), Face(2, 1, 3), Face(1, 2, 4), Face(2, 1, 0), Face(3, 3, 3)},
  };
  for (size_t k = 0; k < cases.size(); k++) {
    SCOPED_TRACE(testing::Message() << "case " << k);
    expect_strips_give_back(cases[k], 6);
  }
}

// Random meshes over few vertices, so that edges are shared by many faces,
// with repeated vertices, copies of earlier faces, flipped and rotated, and
// vertices in no face.
TEST(EnsureStrips, RandomNonManifoldMeshesGiveBackEveryFace) {
  for (unsigned seed = 1; seed <= 400; seed++) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const int used = 1 + (int)(rng() % 6);
    const int nv = used + (int)(rng() % 3);
    const size_t nf = 1 + rng() % 200;
    Faces faces;
    while (faces.size() < nf) {
      const unsigned kind = rng() % 10;
      if (kind < 4 && !faces.empty()) {
        Face f = faces[rng() % faces.size()];
        if (kind == 2) std::swap(f[1], f[2]);
        if (kind == 3) f = Face(f[1], f[2], f[0]);
        faces.push_back(f);
      } else {
        faces.emplace_back(rng() % used, rng() % used, rng() % used);
      }
    }
    expect_strips_give_back(faces, nv);
    if (HasFailure()) break;
  }
}

// A stale across-edge table, whose links name faces that do not hold the
// edge, must end a strip there rather than make a triangle of no face.
TEST(EnsureStrips, LinksToFacesWithoutTheEdgeAreNotFollowed) {
  Polyx m;
  m.vertices.resize(6, point(1, 1, 1));
  m.faces = {Face(0, 1, 2), Face(3, 4, 5)};
  m.face_across_edge = {{1, 1, 1}, {0, 0, 0}};
  stderr_of([&] { m.ensure_strips(); });
  EXPECT_EQ(unpacked(m.strips), (Faces{Face(0, 1, 2), Face(3, 4, 5)}));
}

}  // namespace
