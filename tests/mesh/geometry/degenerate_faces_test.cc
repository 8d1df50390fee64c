// Faces without area, or so thin that single precision misjudges them, must
// not spoil the normals, areas, curvatures and derivatives of the vertices
// around them, nor the smoothing: small meshes built here, then every mesh
// of the Debian packages assimp-testmodels and glmark2-data that reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "tests/support/shapes.h"

using namespace polyx;

namespace {

namespace fs = std::filesystem;

void quietly(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  testing::internal::GetCapturedStderr();
}

bool finite(float x) { return std::isfinite(x); }
bool finite(const vec &v) { return finite(v.x) && finite(v.y) && finite(v.z); }
bool finite(const std::array<float, 4> &d) {
  return finite(d[0]) && finite(d[1]) && finite(d[2]) && finite(d[3]);
}

bool positions_finite(const Polyx &m) {
  return std::all_of(m.vertices.begin(), m.vertices.end(),
                     [](const point &p) { return finite(p); });
}

// The first vertex and face whose start-up geometry is not finite (or whose
// corner area is negative), or "" when there is none.
std::string first_bad_geometry(const Polyx &m) {
  for (size_t v = 0; v < m.vertices.size(); v++) {
    if (!finite(m.normals[v])) return "normal of vertex " + std::to_string(v);
    if (!finite(m.point_areas[v])) return "point area of vertex " + std::to_string(v);
    if (!finite(m.k1[v]) || !finite(m.k2[v]) || !finite(m.dir1[v]) || !finite(m.dir2[v]))
      return "curvature of vertex " + std::to_string(v);
    if (!finite(m.curv_deriv[v])) return "derivative of vertex " + std::to_string(v);
  }
  for (size_t f = 0; f < m.corner_areas.size(); f++) {
    const vec &c = m.corner_areas[f];
    if (!finite(c) || c.x < 0 || c.y < 0 || c.z < 0)
      return "corner areas of face " + std::to_string(f);
  }
  return "";
}

// As the viewer's "Smooth Mesh" does it, ten times: sigma starts at half the
// feature size and grows by a tenth each time, and everything derived from
// the positions is computed again after each. Returns the first failure.
std::string smooth_ten_times(Polyx &m) {
  float sigma = 0.5f * m.feature_size();
  for (int round = 1; round <= 10; round++) {
    m.smooth_mesh(sigma);
    if (!positions_finite(m)) return "a position after smoothing " + std::to_string(round);
    m.clear_derived(Polyx::Stale::geometry);
    m.ensure_curv_derivs();
    const std::string bad = first_bad_geometry(m);
    if (!bad.empty()) return bad + " after smoothing " + std::to_string(round);
    sigma *= 1.1f;
  }
  return "";
}

// A sphere whose vertex `moved` lies on its neighbour `onto`: the two faces
// of that edge have a zero-length edge and no area.
struct Collapsed {
  Polyx mesh;
  int moved, onto;
};
Collapsed collapsed_edge_sphere() {
  Collapsed c{shapes::sphere(1.0f, 10, 16), -1, -1};
  const Face &f = c.mesh.faces[c.mesh.faces.size() / 2];
  c.moved = f[0];
  c.onto = f[1];
  c.mesh.vertices[c.moved] = c.mesh.vertices[c.onto];
  return c;
}

// A face of regr01.obj in assimp-testmodels: a right angle at corner 2 (its
// edges run along x and z), 0.0013 degrees at corner 0, area 2.197.
Polyx thin_right_triangle() {
  Polyx m;
  m.vertices = {point(-0x1.64c098p+5f, -0x1.4f53bp+5f, 0x1.91e1f4p+7f),
                point(0x1.8b1864p+8f, -0x1.4f53bp+5f, 0x1.91dcd6p+7f),
                point(0x1.8b1864p+8f, -0x1.4f53bp+5f, 0x1.91e1f4p+7f)};
  m.faces = {Face(0, 1, 2)};
  return m;
}

TEST(DegenerateFaces, CollapsedEdgeLeavesItsVerticesTheirSoundFaces) {
  Collapsed c = collapsed_edge_sphere();
  Polyx &m = c.mesh;
  quietly([&] { m.ensure_curv_derivs(); });
  EXPECT_EQ(first_bad_geometry(m), "");
  int collapsed = 0;
  for (size_t f = 0; f < m.faces.size(); f++) {
    const Face &face = m.faces[f];
    const bool has_both =
        std::count(face.v, face.v + 3, c.moved) + std::count(face.v, face.v + 3, c.onto) == 2;
    if (!has_both) continue;
    collapsed++;
    EXPECT_EQ(m.corner_areas[f], vec(0, 0, 0)) << f;
  }
  EXPECT_EQ(collapsed, 2);
  for (int v : {c.moved, c.onto}) {
    SCOPED_TRACE(v);
    EXPECT_GT(dot(m.normals[v], normalized(m.vertices[v])), 0.95f);
    EXPECT_GT(m.point_areas[v], 0.0f);
    // Curvature of the unit sphere, roughly: the vertex's faces are bent.
    EXPECT_GT(m.k2[v], 0.3f);
    EXPECT_LT(m.k1[v], 3.0f);
  }
}

TEST(DegenerateFaces, ThinRightTriangleSharesItsAreaAsARightTriangle) {
  Polyx m = thin_right_triangle();
  quietly([&] { m.ensure_point_areas(); });
  const vec c = m.corner_areas[0];
  ASSERT_TRUE(finite(c)) << c.x << " " << c.y << " " << c.z;
  // The circumcentre is the middle of the hypotenuse: the right corner keeps
  // half, and each acute corner P the (|P R|^2 / 8) tan(angle at P) that the
  // bisector of its leg to the right corner R cuts off.
  const point &p0 = m.vertices[0], &p1 = m.vertices[1], &right = m.vertices[2];
  const double leg0 = std::fabs((double)right.x - p0.x), leg1 = std::fabs((double)right.z - p1.z);
  const double area = 0.5 * leg0 * leg1;
  EXPECT_NEAR(c[2], area / 2, 1e-5 * area);
  EXPECT_NEAR(c[0], leg0 * leg0 / 8 * (leg1 / leg0), 1e-5 * area);
  EXPECT_NEAR(c[1], leg1 * leg1 / 8 * (leg0 / leg1), 1e-5 * area);
}

// A vertex all of whose faces have no area keeps what a vertex without faces
// gets; its neighbours with sound faces keep theirs.
TEST(DegenerateFaces, VertexWithOnlyDegenerateFacesKeepsTheFallbacks) {
  Polyx m = shapes::grid(4, 4);
  const int lone = (int)m.vertices.size();
  m.vertices.push_back(m.vertices[6]);
  m.faces.push_back(Face(6, lone, 7));
  m.faces.push_back(Face(lone, 6, 12));
  quietly([&] { m.ensure_curv_derivs(); });
  EXPECT_EQ(first_bad_geometry(m), "");
  EXPECT_EQ(m.normals[lone], vec(1, 0, 0));
  EXPECT_EQ(m.point_areas[lone], 0.0f);
  EXPECT_EQ(m.k1[lone], 0.0f);
  EXPECT_EQ(m.k2[lone], 0.0f);
  EXPECT_EQ(m.curv_deriv[lone], (std::array<float, 4>{0, 0, 0, 0}));
  for (int v : {6, 7, 12}) EXPECT_EQ(m.normals[v], vec(0, 0, 1)) << v;
}

TEST(DegenerateFaces, SmallMeshesStayFiniteThroughTenSmoothings) {
  struct Case {
    const char *name;
    Polyx mesh;
  };
  std::vector<Case> cases;
  cases.push_back({"collapsed edge", collapsed_edge_sphere().mesh});
  {
    // The thin triangle with a sound neighbour across its hypotenuse.
    Polyx m = thin_right_triangle();
    m.vertices.push_back(point(0x1.8b1864p+8f, -0x1.4f53bp+5f + 1.0f, 0x1.91e1f4p+7f));
    m.faces.push_back(Face(1, 0, 3));
    cases.push_back({"thin right triangle", m});
  }
  {
    Polyx m = shapes::octahedron();
    m.vertices.push_back(m.vertices[0]);
    m.vertices.push_back(m.vertices[0]);
    const int a = (int)m.vertices.size() - 2;
    m.faces.push_back(Face(0, a, a + 1));  // all three corners at one place
    m.faces.push_back(Face(1, 0, a));      // a zero-length edge 0-a
    cases.push_back({"corners at one place", m});
  }
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad;
    quietly([&] {
      c.mesh.ensure_curv_derivs();
      bad = first_bad_geometry(c.mesh);
      if (bad.empty()) bad = smooth_ten_times(c.mesh);
    });
    EXPECT_EQ(bad, "");
  }
}

// Every regular file under the packages' model folders that read_mesh reads.
std::vector<std::string> real_mesh_files() {
  std::vector<std::string> files;
  for (const char *dir : {"/usr/share/assimp/models", "/usr/share/glmark2/models"}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto &e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(DegenerateFaces, EveryRealMeshStaysFiniteThroughTenSmoothings) {
  const std::vector<std::string> files = real_mesh_files();
  if (files.empty())
    GTEST_SKIP() << "neither assimp-testmodels nor glmark2-data is installed: no real meshes";
  int checked = 0;
  for (const std::string &file : files) {
    Polyx *m = nullptr;
    quietly([&] { m = Polyx::read_mesh(file.c_str()); });
    if (!m) continue;
    if (!m->faces.empty() || !m->strips.empty() || !m->grid.empty()) {
      // Only finite input has to give finite output.
      if (positions_finite(*m)) {
        checked++;
        std::string bad;
        quietly([&] {
          m->ensure_curv_derivs();
          bad = first_bad_geometry(*m);
          if (bad.empty()) bad = smooth_ten_times(*m);
        });
        EXPECT_EQ(bad, "") << file;
      }
    }
    delete m;
  }
  EXPECT_GT(checked, 0);
  RecordProperty("meshes_checked", checked);
}

}  // namespace
