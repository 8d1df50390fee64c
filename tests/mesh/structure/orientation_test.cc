#include "mesh/structure/orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mesh/Polyx.h"
#include "tests/support/messages.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;

namespace {

using Faces = std::vector<Face>;

Face flipped(const Face &f) { return Face(f[0], f[2], f[1]); }

Polyx with_flipped(Polyx m, const std::vector<int> &which) {
  for (int i : which) m.faces[i] = flipped(m.faces[i]);
  return m;
}

Polyx all_flipped(Polyx m) {
  for (Face &f : m.faces) f = flipped(f);
  return m;
}

// Every face with three vertices of its own, in face order.
Polyx exploded(const Polyx &m) {
  Polyx out;
  for (const Face &f : m.faces) {
    const int n = (int)out.vertices.size();
    for (int j = 0; j < 3; j++) out.vertices.push_back(m.vertices[f[j]]);
    out.faces.push_back(Face(n, n + 1, n + 2));
  }
  return out;
}

// The note mend_mesh gave, and what it did.
struct Mended {
  MendCounts counts;
  std::string notes;
};

Mended mend(Polyx &m) {
  const testfiles::RecordedMessages recorded;
  Mended out;
  out.counts = mend_mesh(m, "test");
  out.notes = recorded.text(MessageKind::note);
  return out;
}

struct OrientCase {
  const char *name;
  std::function<Polyx()> make;
  Faces expected;  // the faces after mending
  size_t flipped;
};

std::vector<OrientCase> orient_cases() {
  const Polyx cube = shapes::cube(), cup = shapes::cup(), octahedron = shapes::octahedron();
  return {
      {"inside_out_cube", [] { return all_flipped(shapes::cube()); }, cube.faces, 12},
      {"cube_with_one_flipped_face", [] { return with_flipped(shapes::cube(), {7}); }, cube.faces,
       1},
      // Most faces decide, not the first: faces 0 and 1 are the odd ones.
      {"cube_with_its_first_faces_flipped",
       [] {
         return with_flipped(shapes::cube(), {0, 1});
       },
       cube.faces, 2},
      {"outward_cube", [] { return shapes::cube(); }, cube.faces, 0},
      {"inside_out_cup", [] { return all_flipped(shapes::cup()); }, all_flipped(cup).faces, 0},
      {"cup_with_one_flipped_face", [] { return with_flipped(shapes::cup(), {9}); }, cup.faces, 1},
      {"inside_out_octahedron", [] { return all_flipped(shapes::octahedron()); }, octahedron.faces,
       8},
  };
}

class Orientation : public testing::TestWithParam<OrientCase> {};

TEST_P(Orientation, FlipsWhatDisagreesOrFacesInwardsAndSaysSo) {
  const OrientCase &c = GetParam();
  Polyx m = c.make();
  const Mended mended = mend(m);
  EXPECT_EQ(m.faces, c.expected);
  EXPECT_EQ(mended.counts.flipped, c.flipped);
  EXPECT_EQ(mended.counts.merged, 0u);
  if (c.flipped) {
    EXPECT_EQ(mended.notes, "Flipped " + std::to_string(c.flipped) + " of " +
                                std::to_string(m.faces.size()) +
                                " faces in [test] to wind each part one way and outwards\n");
  } else {
    EXPECT_EQ(mended.notes, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Meshes, Orientation, testing::ValuesIn(orient_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Orientation, SeamsSplittingAClosedSurfaceStillCloseIt) {
  // The inside-out cube with each side's vertices its own, as files split
  // a surface along its texture seams: every side is open by its indices.
  Polyx m;
  const Polyx cube = all_flipped(shapes::cube());
  for (int side = 0; side < 6; side++) {
    const int n = (int)m.vertices.size();
    std::vector<int> own(8, -1);
    for (int k = 0; k < 2; k++) {
      Face f = cube.faces[2 * side + k];
      for (int j = 0; j < 3; j++) {
        if (own[f[j]] < 0) {
          own[f[j]] = (int)m.vertices.size();
          m.vertices.push_back(cube.vertices[f[j]]);
        }
        f[j] = own[f[j]];
      }
      m.faces.push_back(f);
    }
    ASSERT_EQ(m.vertices.size(), size_t(n + 4));
  }
  const Polyx before = m;
  EXPECT_EQ(mend(m).counts.flipped, 12u);
  EXPECT_EQ(m.vertices.size(), 24u);  // too many edges shared for a weld
  EXPECT_EQ(m.faces, all_flipped(before).faces);
}

TEST(Orientation, NonManifoldEdgesDoNotCarryTheWinding) {
  // Three faces on the edge 0-1, faces 0 and 2 running it the same way:
  // an edge of three faces joins none, so none is flipped.
  Polyx m;
  m.vertices = {point(0, 0, 0), point(1, 0, 0), point(0, 1, 0), point(0, -1, 0), point(0, 0, 1)};
  m.faces = {Face(0, 1, 2), Face(1, 0, 3), Face(0, 1, 4)};
  const Faces before = m.faces;
  EXPECT_EQ(orient_faces(m), 0u);
  EXPECT_EQ(m.faces, before);
}

TEST(Orientation, FacesOnAnEdgeOfThreeKeepTheirWinding) {
  // A fin on the cube's edge 0-2 (faces 0 and 10), wound as face 0 runs
  // the edge, and side face 7 flipped: the fin and the faces on its edge
  // stay as they are, face 7 still agrees with its neighbours again.
  Polyx m = with_flipped(shapes::cube(), {7});
  m.vertices.push_back(point(-1, 0.5f, 0));
  m.faces.push_back(Face(0, 2, 8));
  Faces expected = shapes::cube().faces;
  expected.push_back(Face(0, 2, 8));
  EXPECT_EQ(orient_faces(m), 1u);
  EXPECT_EQ(m.faces, expected);
  m.faces[0] = flipped(m.faces[0]);
  const Faces before = m.faces;
  EXPECT_EQ(orient_faces(m), 0u);  // face 0 is on the fin's edge
  EXPECT_EQ(m.faces, before);
}

TEST(Orientation, StoredNormalsFollowTheFacesOutwards) {
  // An inside-out cube whose file stored inward normals, as an exporter
  // derives them from the faces.
  Polyx m = all_flipped(shapes::cube());
  for (const point &p : m.vertices) m.normals.push_back(point(0.5f, 0.5f, 0.5f) - p);
  const std::vector<vec> inward = m.normals;
  EXPECT_EQ(orient_faces(m), 12u);
  for (size_t i = 0; i < inward.size(); i++) EXPECT_EQ(m.normals[i], -inward[i]) << i;
}

// Two spheres large enough for the passes to split, one of them inside
// out; with a band of faces flipped back on it or not: the walk decides
// then, the passes over the across-edge table otherwise.
Polyx two_spheres(bool with_band) {
  Polyx m = shapes::sphere(1.0f, 120, 240, true);
  if (with_band)
    for (size_t i = 1000; i < 3000; i++) m.faces[i] = flipped(m.faces[i]);
  const Polyx outward = shapes::sphere(1.0f, 60, 120);
  const int n = (int)m.vertices.size();
  for (const point &p : outward.vertices) m.vertices.push_back(p + vec(3, 0, 0));
  for (const Face &f : outward.faces) m.faces.push_back(Face(f[0] + n, f[1] + n, f[2] + n));
  return m;
}

TEST(Orientation, ResultsDoNotDependOnTheThreadCount) {
  for (bool with_band : {false, true}) {
    SCOPED_TRACE(with_band ? "with a band" : "inside out");
    const auto run = [&] {
      Polyx m = two_spheres(with_band);
      const size_t n = orient_faces(m);
      return std::make_pair(n, m.faces);
    };
    const auto serial = thread_count::with(thread_count::kSerial, run);
    const size_t inner = shapes::sphere(1.0f, 120, 240).faces.size();
    EXPECT_EQ(serial.first, with_band ? inner - 2000 : inner);
    Polyx outward = two_spheres(false);
    for (size_t i = 0; i < inner; i++) outward.faces[i] = flipped(outward.faces[i]);
    EXPECT_EQ(serial.second, outward.faces);
    for (int threads : thread_count::kParallel)
      EXPECT_EQ(thread_count::with(threads, run), serial) << threads << " threads";
  }
}

struct WeldCase {
  const char *name;
  std::function<Polyx()> make;
  size_t vertices;  // after mending
  size_t merged;
};

std::vector<WeldCase> weld_cases() {
  return {
      {"welded_quad", [] { return shapes::grid(1, 1); }, 4, 0},
      {"welded_quad_strip", [] { return shapes::grid(5, 1); }, 12, 0},
      {"unwelded_quad", [] { return exploded(shapes::grid(1, 1)); }, 4, 2},
      {"unwelded_quad_strip", [] { return exploded(shapes::grid(5, 1)); }, 12, 18},
      {"unwelded_sphere", [] { return exploded(shapes::sphere(1.0f, 8, 16)); }, 114, 558},
  };
}

class Weld : public testing::TestWithParam<WeldCase> {};

TEST_P(Weld, MergesTheRepeatedPositionsOfASoupOnly) {
  const WeldCase &c = GetParam();
  const Polyx original = c.make();
  Polyx m = original;
  const Mended mended = mend(m);
  EXPECT_EQ(mended.counts.merged, c.merged);
  EXPECT_EQ(mended.counts.flipped, 0u);
  ASSERT_EQ(m.vertices.size(), c.vertices);
  ASSERT_EQ(m.faces.size(), original.faces.size());
  // The same triangles, corner for corner.
  for (size_t i = 0; i < m.faces.size(); i++)
    for (int j = 0; j < 3; j++)
      EXPECT_EQ(m.vertices[m.faces[i][j]], original.vertices[original.faces[i][j]]);
  if (c.merged) {
    EXPECT_EQ(mended.notes, "Merged " + std::to_string(c.merged) +
                                " vertices at the positions of others in [test]: its faces "
                                "shared almost no edges\n");
    // Now the faces share their edges: only the outline has no face across.
    m.ensure_across_edge();
    size_t open = 0;
    for (const auto &across : m.face_across_edge)
      open += std::count(across.begin(), across.end(), -1);
    EXPECT_EQ(open, c.name == std::string("unwelded_sphere") ? 0u : 2 * (m.faces.size() / 2) + 2);
  } else {
    EXPECT_EQ(mended.notes, "");
    EXPECT_EQ(m.faces, original.faces);
  }
}

INSTANTIATE_TEST_SUITE_P(Meshes, Weld, testing::ValuesIn(weld_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Weld, KeepsTheFirstVertexsAttributes) {
  Polyx m = exploded(shapes::grid(2, 1));
  for (size_t i = 0; i < m.vertices.size(); i++) m.colors.push_back(Color(float(i), 0, 0));
  const Polyx before = m;
  ASSERT_GT(weld_repeated_vertices(m), 0u);
  ASSERT_EQ(m.colors.size(), m.vertices.size());
  // Each kept vertex's colour is that of the first vertex at its position.
  for (size_t k = 0; k < m.vertices.size(); k++) {
    size_t first = 0;
    while (!(before.vertices[first] == m.vertices[k])) first++;
    EXPECT_EQ(m.colors[k].r, float(first)) << k;
  }
}

}  // namespace
