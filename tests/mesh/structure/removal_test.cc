/*
 * Checks that removing, dropping or renumbering faces and vertices keeps a mesh consistent in its
 * faces, strips, sample grid, per-vertex arrays and cached tables. Each test builds a small mesh,
 * runs one operation inside a stderr capture, then compares the arrays with values worked out by
 * hand. Some tests also compare the captured progress text word for word, so a changed message
 * fails them. Meshes held as strips have no face list, so their triangles are unpacked from a copy
 * and put in a standard order before they are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "tests/support/shapes.h"

using namespace polyx;

namespace {

using Faces = std::vector<Face>;

// Also serves to keep progress text out of the test log when the result is ignored. Calls must not
// nest, as GoogleTest allows one stderr capture at a time.
std::string stderr_of(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

// Faces rotated to start at their smallest index and sorted: equal sets of
// equally oriented triangles compare equal whatever order strips give.
Faces canonical(Faces faces) {
  for (Face &f : faces) {
    int r = 0;
    if (f[1] < f[r]) r = 1;
    if (f[2] < f[r]) r = 2;
    // Only a rotation, so the winding survives: (4, 3, 1) becomes (1, 4, 3), while its flipped
    // twin (4, 1, 3) becomes (1, 3, 4) and still differs.
    f = Face(f[r], f[(r + 1) % 3], f[(r + 2) % 3]);
  }
  std::sort(faces.begin(), faces.end(), [](const Face &a, const Face &b) {
    return std::lexicographical_compare(a.v, a.v + 3, b.v, b.v + 3);
  });
  return faces;
}

// Takes the mesh by value, so clearing the faces to force unpacking leaves the caller's mesh in
// strip form. Triangles that repeat an index are left out of the comparison.
Faces faces_of_strips(Polyx m) {
  m.faces.clear();
  stderr_of([&] { m.ensure_faces(); });
  Faces kept;
  for (const Face &f : m.faces)
    if (f[0] != f[1] && f[1] != f[2] && f[2] != f[0]) kept.push_back(f);
  return canonical(kept);
}

// (0,1,2) and (1,3,2) with a distinct position per vertex.
Polyx pair_of_faces() {
  // The shared edge runs 1 to 2 in the first face and 2 to 1 in the second, so the two are wound
  // consistently.
  Polyx m;
  m.vertices = {point(0, 0, 0), point(1, 0, 0), point(0, 1, 0), point(1, 1, 1)};
  m.faces = {Face(0, 1, 2), Face(1, 3, 2)};
  return m;
}

TEST(RemoveFaces, NoneFlaggedStillEmptiesDerivedTables) {
  Polyx m = shapes::grid(2, 2);
  stderr_of([&] {
    m.ensure_strips();
    m.ensure_neighbors();
    m.ensure_across_edge();
  });
  // Filled by hand to the sizes that match the mesh, so they are emptied for being derived data
  // and not for having a wrong size.
  m.point_areas.assign(m.vertices.size(), 1.0f);
  m.corner_areas.assign(m.faces.size(), vec(1, 1, 1));
  const Faces before = m.faces;
  EXPECT_EQ(stderr_of([&] { m.remove_faces(std::vector<bool>(m.faces.size(), false)); }),
            "Removing faces... None removed.\n");
  EXPECT_EQ(m.faces, before);
  EXPECT_TRUE(m.strips.empty());
  EXPECT_TRUE(m.vertex_faces.empty());
  EXPECT_TRUE(m.vertex_neighbors.empty());
  EXPECT_TRUE(m.face_across_edge.empty());
  EXPECT_TRUE(m.point_areas.empty());
  EXPECT_TRUE(m.corner_areas.empty());
}

TEST(RemoveFaces, KeepsTheUnflaggedInOrderAndInvalidatesBounds) {
  Polyx m = shapes::grid(2, 1);
  stderr_of([&] {
    m.ensure_bounding_box();
    m.ensure_bounding_sphere();
  });
  const Faces before = m.faces;
  EXPECT_EQ(stderr_of([&] {
              m.remove_faces({false, true, true, false});
            }),
            "Removing faces... 2 faces removed... Done.\n");
  EXPECT_EQ(m.faces, (Faces{before[0], before[3]}));
  // The bounds are only marked invalid here; RebuildsWhatWasPresent shows that removing vertices
  // computes them again.
  EXPECT_FALSE(m.bounding_box.valid);
  EXPECT_FALSE(m.bounding_sphere.valid);
}

TEST(RemoveFaces, StripFormMeshStaysInStripForm) {
  Polyx m = shapes::grid(2, 1);
  stderr_of([&] { m.ensure_strips(); });
  m.faces.clear();
  // The flags index the faces as the strips unpack.
  Polyx unpacked = m;
  // Unpacking happens in a copy, because m must reach remove_faces without a face list for its
  // strip form to be tested.
  stderr_of([&] { unpacked.ensure_faces(); });
  ASSERT_EQ(unpacked.faces.size(), 4u);
  stderr_of([&] { m.remove_faces({true, false, false, false}); });
  EXPECT_TRUE(m.faces.empty());
  ASSERT_FALSE(m.strips.empty());
  const Faces &u = unpacked.faces;
  // Only flag 0 is set, so unpacked faces 1 to 3 must remain. The strips may be cut differently
  // afterwards, hence the comparison as sets.
  EXPECT_EQ(faces_of_strips(m), canonical({u[1], u[2], u[3]}));
}

TEST(RemoveVertices, FirstVertexOfTwoFaces) {
  Polyx m = pair_of_faces();
  EXPECT_EQ(stderr_of([&] {
              m.remove_vertices({true, false, false, false});
            }),
            "Removing vertices... 1 vertices removed... Done.\n");
  EXPECT_EQ(m.vertices, (std::vector<point>{point(1, 0, 0), point(0, 1, 0), point(1, 1, 1)}));
  // Face (0, 1, 2) goes with its vertex 0; in (1, 3, 2) every index moves down by one, giving (0,
  // 2, 1).
  EXPECT_EQ(m.faces, (Faces{Face(0, 2, 1)}));
}

TEST(RemoveVertices, NoneFlaggedAndNoVertices) {
  Polyx m = pair_of_faces();
  const Polyx before = m;
  EXPECT_EQ(stderr_of([&] { m.remove_vertices(std::vector<bool>(4, false)); }),
            "Removing vertices... None removed.\n");
  EXPECT_EQ(m.vertices, before.vertices);
  EXPECT_EQ(m.faces, before.faces);
  Polyx empty;
  // A mesh without vertices returns before printing, unlike one where no flag is set.
  EXPECT_EQ(stderr_of([&] { empty.remove_vertices({}); }), "");
}

// Removing a vertex breaks the strips through it: they are rebuilt from
// the faces that remain, and the mesh keeps no face list of its own.
TEST(RemoveVertices, StripFormMeshRebuildsItsStrips) {
  Polyx m = shapes::grid(2, 1);  // vertices 0 1 2 / 3 4 5
  stderr_of([&] { m.ensure_strips(); });
  m.faces.clear();
  std::vector<bool> flags(6, false);
  // Vertex 2 is a grid corner used by one face only, so three of the four faces survive.
  flags[2] = true;
  stderr_of([&] { m.remove_vertices(flags); });
  EXPECT_EQ(m.vertices.size(), 5u);
  EXPECT_TRUE(m.faces.empty());
  // (0,1,4), (0,4,3) and (1,5,4) remain, with 3, 4, 5 moved down by one.
  EXPECT_EQ(faces_of_strips(m), canonical({Face(0, 1, 3), Face(0, 3, 2), Face(1, 4, 3)}));
}

TEST(RemoveUnusedVertices, DropsOnlyTheLooseVertex) {
  Polyx m;
  // The loose vertex sits in the middle at index 2, so the indices 3 and 4 behind it must move
  // down in the faces.
  m.vertices = {point(0, 0, 0), point(1, 0, 0), point(9, 9, 9), point(0, 1, 0), point(1, 1, 0)};
  m.colors = {Color(0, 0, 0), Color(1, 0, 0), Color(0.5f, 0.5f, 0.5f), Color(0, 1, 0),
              Color(0, 0, 1)};
  m.faces = {Face(0, 1, 3), Face(1, 4, 3)};
  EXPECT_EQ(stderr_of([&] { m.remove_unused_vertices(); }),
            "Removing vertices... 1 vertices removed... Done.\n");
  EXPECT_EQ(m.vertices,
            (std::vector<point>{point(0, 0, 0), point(1, 0, 0), point(0, 1, 0), point(1, 1, 0)}));
  ASSERT_EQ(m.colors.size(), 4u);
  // Green 1 belongs to old vertex 3; a value of 0.5 would mean the loose vertex's colour had
  // stayed behind.
  EXPECT_EQ(m.colors[2].g, 1.0f);
  EXPECT_EQ(m.faces, (Faces{Face(0, 1, 2), Face(1, 3, 2)}));
}

TEST(ReorderVerts, NumbersVerticesByFirstUse) {
  Polyx m;
  m.vertices = {point(0, 0, 0), point(1, 0, 0), point(2, 0, 0), point(3, 0, 0), point(4, 0, 0)};
  // Read corner by corner, the first uses come in the order 2, 0, 1, 3, which get the numbers 0,
  // 1, 2, 3. The second face (1, 3, 2) thus becomes (2, 3, 0).
  m.faces = {Face(2, 0, 1), Face(1, 3, 2)};
  EXPECT_EQ(stderr_of([&] { m.reorder_verts(); }), "Reordering vertices... Done.\n");
  EXPECT_EQ(m.faces, (Faces{Face(0, 1, 2), Face(2, 3, 0)}));
  // Vertex 4 is used by no face and comes last.
  EXPECT_EQ(m.vertices, (std::vector<point>{point(2, 0, 0), point(0, 0, 0), point(1, 0, 0),
                                            point(3, 0, 0), point(4, 0, 0)}));
}

TEST(ReorderVerts, WalksTheStripsWhenPresent) {
  Polyx m;
  m.vertices = {point(0, 0, 0), point(1, 0, 0), point(2, 0, 0), point(3, 0, 0)};
  // The leading 4 is the strip's length and must not be renumbered. The vertices follow in the
  // order 3, 1, 0, 2 and become 0, 1, 2, 3.
  m.strips = {4, 3, 1, 0, 2};
  stderr_of([&] { m.reorder_verts(); });
  EXPECT_EQ(m.strips, (std::vector<int>{4, 0, 1, 2, 3}));
  EXPECT_EQ(m.vertices[0], point(3, 0, 0));
  EXPECT_EQ(m.vertices[3], point(2, 0, 0));
}

// An isosceles face with legs `leg` and apex angle `angle` (degrees), far
// from a unit grid that fixes the feature size at 1: faces with an edge of
// 4 or more are long.
struct SliverCase {
  const char *name;
  float leg, angle;
  bool removed;
};

class RemoveSlivers : public testing::TestWithParam<SliverCase> {};

TEST_P(RemoveSlivers, DropsLongThinFacesOnly) {
  const SliverCase &c = GetParam();
  Polyx m = shapes::grid(12, 12);
  const size_t grid_faces = m.faces.size();
  ASSERT_FLOAT_EQ(m.feature_size(), 1.0f);
  const int a = (int)m.vertices.size();
  // Half the apex angle in radians, as the legs lie that far to either side of the x direction: 20
  // degrees gives 10 degrees, about 0.1745. With legs of 10 the base is then about 3.47.
  const double half = c.angle * 3.14159265358979 / 360;
  m.vertices.push_back(point(50, 50, 0));
  m.vertices.push_back(
      point(50 + c.leg * (float)std::cos(half), 50 + c.leg * (float)std::sin(half), 0));
  m.vertices.push_back(
      point(50 + c.leg * (float)std::cos(half), 50 - c.leg * (float)std::sin(half), 0));
  // Counter-clockwise seen from +z, since vertex a + 2 lies below the axis and a + 1 above it.
  m.faces.push_back(Face(a, a + 2, a + 1));
  stderr_of([&] { m.remove_slivers(); });
  EXPECT_EQ(m.faces.size(), grid_faces + (c.removed ? 0 : 1));
  // The count alone would also hold if a grid face had gone instead; the last face shows which one
  // was dropped.
  EXPECT_EQ(m.faces.back() == Face(a, a + 2, a + 1), !c.removed);
}

// With legs of 10 the angle limit falls between 20 and 25 degrees. The equilateral face is long
// but not thin, and the short one is thin but its longest edge is 3, under the limit of 4.
INSTANTIATE_TEST_SUITE_P(Faces, RemoveSlivers,
                         testing::Values(SliverCase{"long_10deg", 10, 10, true},
                                         SliverCase{"long_20deg", 10, 20, true},
                                         SliverCase{"long_25deg", 10, 25, false},
                                         SliverCase{"long_equilateral", 10, 60, false},
                                         SliverCase{"short_10deg", 3, 10, false}),
                         [](const testing::TestParamInfo<SliverCase> &i) { return i.param.name; });

// The edges measure 0, 20 and 20, so the face is long and has no area, yet it must stay: sliver
// removal does not clear out degenerate faces.
TEST(RemoveSlivers, ZeroLengthEdgeKeepsTheFace) {
  Polyx m = shapes::grid(12, 12);
  const int a = (int)m.vertices.size();
  m.vertices.push_back(point(50, 50, 0));
  m.vertices.push_back(point(50, 50, 0));
  m.vertices.push_back(point(70, 50, 0));
  m.faces.push_back(Face(a, a + 1, a + 2));
  const size_t n = m.faces.size();
  stderr_of([&] { m.remove_slivers(); });
  EXPECT_EQ(m.faces.size(), n);
}

struct BadTable {
  const char *name;
  std::vector<int> table;
  const char *message;
};

class RemapVertsRejects : public testing::TestWithParam<BadTable> {};

TEST_P(RemapVertsRejects, LeavesTheMeshUnchanged) {
  const BadTable &b = GetParam();
  Polyx m = pair_of_faces();
  // Gives the mesh a per-vertex array too, so a table rejected only after some arrays had been
  // rearranged would be noticed.
  m.normals.assign(4, vec(0, 0, 1));
  const Polyx before = m;
  EXPECT_EQ(stderr_of([&] { m.remap_verts(b.table); }), b.message);
  EXPECT_EQ(m.vertices, before.vertices);
  EXPECT_EQ(m.faces, before.faces);
  EXPECT_EQ(m.normals, before.normals);
}

// The mesh has four vertices, so a table needs four entries from -1 to 3, where -1 drops the
// vertex. The last two tables go one step beyond each end of that range.
INSTANTIATE_TEST_SUITE_P(
    Tables, RemapVertsRejects,
    testing::Values(
        BadTable{"one_short", {0, 1, 2}, "remap_verts called with wrong table size!\n"},
        BadTable{"one_long", {0, 1, 2, 3, 4}, "remap_verts called with wrong table size!\n"},
        BadTable{"past_the_end", {0, 1, 4, 2}, "remap_verts called with an index out of range!\n"},
        BadTable{
            "below_minus_one", {0, -2, 1, 2}, "remap_verts called with an index out of range!\n"}),
    [](const testing::TestParamInfo<BadTable> &i) { return i.param.name; });

TEST(RemapVerts, PerVertexArraysFollowTheVertices) {
  Polyx m;
  const int n = 5;
  // Values differ from vertex to vertex within each array, so data that lands at a wrong index is
  // noticed.
  for (int i = 0; i < n; i++) {
    const float f = (float)i;
    m.vertices.push_back(point(f, 2 * f, 0));
    m.colors.push_back(Color(f / 10, 0, 0));
    m.confidences.push_back(f + 0.5f);
    m.flags.push_back(100 + i);
    m.normals.push_back(vec(0, 0, f));
    m.dir1.push_back(vec(f, 0, 0));
    m.dir2.push_back(vec(0, f, 0));
    m.k1.push_back(10 + f);
    m.k2.push_back(20 + f);
    m.curv_deriv.push_back({f, f + 1, f + 2, f + 3});
  }
  m.faces = {Face(0, 1, 2), Face(2, 3, 4), Face(1, 3, 4)};
  const Polyx old = m;
  // Old vertices 0 and 2 trade places, so copying within one array in index order would overwrite
  // vertex 2 before it was read. Old vertex 1 is dropped, and face (2, 3, 4) becomes (0, 3, 1).
  const std::vector<int> table = {2, -1, 0, 3, 1};
  stderr_of([&] { m.remap_verts(table); });
  ASSERT_EQ(m.vertices.size(), 4u);
  for (const size_t size :
       {m.colors.size(), m.confidences.size(), m.flags.size(), m.normals.size(), m.dir1.size(),
        m.dir2.size(), m.k1.size(), m.k2.size(), m.curv_deriv.size()})
    EXPECT_EQ(size, 4u);
  for (int i = 0; i < n; i++) {
    const int v = table[i];
    if (v < 0) continue;
    SCOPED_TRACE("old vertex " + std::to_string(i));
    EXPECT_EQ(m.vertices[v], old.vertices[i]);
    EXPECT_EQ(m.colors[v].r, old.colors[i].r);
    EXPECT_EQ(m.confidences[v], old.confidences[i]);
    EXPECT_EQ(m.flags[v], old.flags[i]);
    EXPECT_EQ(m.normals[v], old.normals[i]);
    EXPECT_EQ(m.dir1[v], old.dir1[i]);
    EXPECT_EQ(m.dir2[v], old.dir2[i]);
    EXPECT_EQ(m.k1[v], old.k1[i]);
    EXPECT_EQ(m.k2[v], old.k2[i]);
    EXPECT_EQ(m.curv_deriv[v], old.curv_deriv[i]);
  }
  // Only the face without old vertex 1 survives.
  EXPECT_EQ(m.faces, (Faces{Face(0, 3, 1)}));
}

// A derived array of another size is stale; carried along it could take
// the new vertex count by chance and pass for present.
TEST(RemapVerts, StaleArraysAreDropped) {
  Polyx m = pair_of_faces();
  // Three normals for four vertices; once a vertex is removed, three would look like the right
  // number.
  m.normals.assign(3, vec(0, 0, 1));
  m.point_areas.assign(4, 1.0f);
  stderr_of([&] { m.remove_vertices({true, false, false, false}); });
  EXPECT_TRUE(m.normals.empty());
  // The areas had the right size at first, so either dropping them or carrying them along is
  // accepted.
  EXPECT_TRUE(m.point_areas.empty() || m.point_areas.size() == 3u);
}

// Two old vertices sent to one index: the later one's data is kept.
TEST(RemapVerts, SharedTargetKeepsTheLaterVertex) {
  Polyx m = pair_of_faces();
  stderr_of([&] { m.remap_verts({0, 0, 1, 2}); });
  EXPECT_EQ(m.vertices, (std::vector<point>{point(1, 0, 0), point(0, 1, 0), point(1, 1, 1)}));
  // The first face collapses to (0, 0, 1) but is kept: a face goes when one of its vertices maps
  // to -1, not when two of them merge.
  EXPECT_EQ(m.faces, (Faces{Face(0, 0, 1), Face(0, 2, 1)}));
}

TEST(RemapVerts, StripsFollowAPermutation) {
  Polyx m = pair_of_faces();
  m.strips = {4, 0, 1, 2, 3};
  stderr_of([&] { m.remap_verts({3, 2, 1, 0}); });
  // No vertex is dropped, so the strip keeps its length entry and order, and each index i becomes
  // 3 - i.
  EXPECT_EQ(m.strips, (std::vector<int>{4, 3, 2, 1, 0}));
  EXPECT_EQ(m.faces, (Faces{Face(3, 2, 1), Face(2, 0, 1)}));
}

TEST(RemapVerts, RebuildsWhatWasPresent) {
  Polyx m = shapes::grid(2, 1);
  m.vertices[2] = point(7, 0, 0);  // the one extreme vertex, then removed
  stderr_of([&] {
    m.ensure_bounding_box();
    m.ensure_bounding_sphere();
    m.ensure_neighbors();
    m.ensure_across_edge();
  });
  std::vector<bool> flags(6, false);
  flags[2] = true;
  const std::string out = stderr_of([&] { m.remove_vertices(flags); });
  // The message shows that the box was computed again and not just left marked as valid.
  EXPECT_NE(out.find("Computing bounding box... "), std::string::npos);
  ASSERT_TRUE(m.bounding_box.valid && m.bounding_sphere.valid);
  EXPECT_EQ(m.bounding_box.max, point(2, 1, 0));
  // The farthest remaining vertices are (0, 0, 0) and (2, 1, 0), the square root of 5 apart, and
  // the sphere around that diameter holds the others.
  EXPECT_NEAR(m.bounding_sphere.radius, std::sqrt(5.0f) / 2, 1e-6);
  ASSERT_EQ(m.vertex_neighbors.size(), 5u);
  ASSERT_EQ(m.vertex_faces.size(), 5u);
  EXPECT_EQ(m.face_across_edge.size(), m.faces.size());
  // Old index 5 is past the end now that five vertices remain, so finding it would mean a table
  // from before the removal.
  for (const std::vector<int> &nb : m.vertex_neighbors)
    for (int v : nb) EXPECT_LT(v, 5);
}

// A 3 x 3 grid losing its first sample: the grid is renumbered and the
// faces are made again from it, one quad now giving one triangle.
TEST(RemapVerts, GridIsRenumberedAndTriangulatedAgain) {
  // Positions start at 1 and lie at height 5 because a sample at the origin counts as missing when
  // a grid is triangulated.
  Polyx m;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) m.vertices.push_back(point(i + 1.0f, j + 1.0f, 5));
  m.grid_width = m.grid_height = 3;
  for (int i = 0; i < 9; i++) m.grid.push_back(i);
  stderr_of([&] { m.ensure_faces(); });
  ASSERT_EQ(m.faces.size(), 8u);
  std::vector<bool> flags(9, false);
  flags[0] = true;
  stderr_of([&] { m.remove_vertices(flags); });
  // The grid keeps its nine cells: the lost sample's cell turns to -1 and the indices after it
  // move down by one.
  EXPECT_EQ(m.grid, (std::vector<int>{-1, 0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(m.faces.size(), 7u);
  for (const Face &f : m.faces)
    for (int j = 0; j < 3; j++) EXPECT_LT(f[j], 8);
}

}  // namespace
