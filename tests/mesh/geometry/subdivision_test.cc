#include "mesh/geometry/subdivision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "mesh/Polyx.h"
#include "tests/support/compare.h"
#include "tests/support/param_name.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;

namespace {

using Scheme = SubdivisionScheme;

// Every scheme, in the order of their values.
const Scheme kAllSchemes[] = {Scheme::midpoint_split,       Scheme::loop_fixed_weights,
                              Scheme::loop_formula_weights, Scheme::loop_extraordinary_rules,
                              Scheme::butterfly_basic,      Scheme::butterfly_extraordinary_rules};

constexpr double kPi = 3.14159265358979323846;

std::string stderr_of(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

void subdivide(Polyx &m, Scheme scheme) {
  stderr_of([&] { m.subdivide_mesh(scheme); });
}

using compare::expect_near;

// Moves every vertex along its radius by up to `amount`, repeatably.
void add_radial_noise(Polyx &m, float amount) {
  uint32_t state = 12345;
  for (point &p : m.vertices) {
    state = state * 1664525u + 1013904223u;
    const float u = (float)(state >> 8) / (float)(1u << 23) - 1.0f;
    p = p * (1.0f + amount * u);
  }
}

// ---------------------------------------------------------------------------
// One triangle: every edge is a boundary edge.

struct TriangleCase {
  Scheme scheme;
  // Old vertices 0..2, then the new ones on the edges opposite corners 0, 1, 2.
  std::vector<point> expected;
};

void PrintTo(const TriangleCase &c, std::ostream *os) { *os << "scheme " << (int)c.scheme; }

// Corners p0 = (0,0,0), p1 = (1,0,0), p2 = (0,1,0).
// Midpoints: (p1+p2)/2 = (.5,.5,0), (p2+p0)/2 = (0,.5,0), (p0+p1)/2 = (.5,0,0).
// Loop schemes: boundary edges take midpoints; each corner has two boundary
// neighbours, so p0 -> 3/4 p0 + 1/8 (p1 + p2) = (1/8, 1/8, 0), and so on.
// Butterfly schemes: the one face holds all three boundary edges, so
// boundary_edge_average is the centroid g = (1/3, 1/3, 0) at every corner
// and the four-point rule gives 3/4 (a + b) - 1/2 g; the corners stay.
const TriangleCase kTriangleCases[] = {
    {Scheme::midpoint_split,
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 0}, {0, 0.5f, 0}, {0.5f, 0, 0}}},
    {Scheme::loop_fixed_weights,
     {{0.125f, 0.125f, 0},
      {0.75f, 0.125f, 0},
      {0.125f, 0.75f, 0},
      {0.5f, 0.5f, 0},
      {0, 0.5f, 0},
      {0.5f, 0, 0}}},
    {Scheme::loop_extraordinary_rules,
     {{0.125f, 0.125f, 0},
      {0.75f, 0.125f, 0},
      {0.125f, 0.75f, 0},
      {0.5f, 0.5f, 0},
      {0, 0.5f, 0},
      {0.5f, 0, 0}}},
    {Scheme::butterfly_basic,
     {{0, 0, 0},
      {1, 0, 0},
      {0, 1, 0},
      {7 / 12.0f, 7 / 12.0f, 0},
      {-1 / 6.0f, 7 / 12.0f, 0},
      {7 / 12.0f, -1 / 6.0f, 0}}},
};

class SubdivideTriangle : public testing::TestWithParam<TriangleCase> {};

TEST_P(SubdivideTriangle, PositionsAndFaces) {
  Polyx m = shapes::triangle();
  const std::string log = stderr_of([&] { m.subdivide_mesh(GetParam().scheme); });

  EXPECT_NE(log.find("Subdividing mesh... Done.\n"), std::string::npos) << log;
  ASSERT_EQ(m.vertices.size(), 6u);
  for (int i = 0; i < 6; i++) {
    expect_near(m.vertices[i], GetParam().expected[i], 1e-6f, "vertex " + std::to_string(i));
  }
  const std::vector<Face> faces = {Face(3, 4, 5), Face(0, 5, 4), Face(1, 3, 5), Face(2, 4, 3)};
  EXPECT_EQ(m.faces, faces);
}

INSTANTIATE_TEST_SUITE_P(Schemes, SubdivideTriangle, testing::ValuesIn(kTriangleCases),
                         [](const testing::TestParamInfo<TriangleCase> &i) {
                           return "scheme_" + std::to_string((int)i.param.scheme);
                         });

// ---------------------------------------------------------------------------
// The octahedron: closed, valence 4 everywhere. Every old vertex p has the
// four neighbours of the two other axes, summing to 0, so the vertex rule
// leaves m p with m the weight of p. Every edge (a, b) has c + d = 0 and,
// by symmetry, gets s (a + b).

struct OctahedronCase {
  Scheme scheme;
  float m;  // weight of an old vertex's own position
  float s;  // new edge vertex / (a + b)
};

void PrintTo(const OctahedronCase &c, std::ostream *os) { *os << "scheme " << (int)c.scheme; }

// m: scheme 1 table A at n = 4: 0.4625; scheme 2 table B: (3/8)^2 + 3/8 =
// 0.515625; scheme 3 table C: 0.5; the others do not move old vertices.
// s, with x = a, y = b, z = c = -d:
//   0: midpoint 1/2.
//   1, 2: Loop, 3/8 (a + b) + 1/8 (c + d) = 3/8 (a + b).
//   3: both ends have valence 4. Around a the walk meets q = (y, z, -y, -z)
//      with weights (0.3828125, 0.125, 0.0078125, 0.125), which sum to
//      0.640625: 0.359375 x + (0.3828125 - 0.0078125) y = 0.359375 x + 0.375 y.
//      Around b the same with x and y swapped; the mean is 0.3671875 (x + y).
//   4: butterfly, the wings are -x, -y, -x, -y:
//      1/2 (x + y) + 0 + 1/16 (2x + 2y) = 0.625 (x + y).
//   5: around a with the weights (0.375, 0, -0.125, 0) and 3/4 for a:
//      0.75 x + 0.375 y + 0.125 y; the mean with around b is 0.625 (x + y).
const OctahedronCase kOctahedronCases[] = {
    {Scheme::midpoint_split, 1.0f, 0.5f},
    {Scheme::loop_fixed_weights, 0.4625f, 0.375f},
    {Scheme::loop_formula_weights, 0.515625f, 0.375f},
    {Scheme::loop_extraordinary_rules, 0.5f, 0.3671875f},
    {Scheme::butterfly_basic, 1.0f, 0.625f},
    {Scheme::butterfly_extraordinary_rules, 1.0f, 0.625f},
};

class SubdivideOctahedron : public testing::TestWithParam<OctahedronCase> {};

TEST_P(SubdivideOctahedron, VertexWeightsAndEdgeVertices) {
  Polyx m = shapes::octahedron();
  const std::vector<point> old_vertices = m.vertices;
  const std::vector<Face> old_faces = m.faces;
  subdivide(m, GetParam().scheme);

  ASSERT_EQ(m.vertices.size(), 6u + 12u);
  ASSERT_EQ(m.faces.size(), 32u);
  for (int v = 0; v < 6; v++)
    expect_near(m.vertices[v], GetParam().m * old_vertices[v], 1e-6f, "old vertex");
  // Old face i is now the middle triangle, corner k on the edge opposite k.
  for (int i = 0; i < 8; i++) {
    for (int k = 0; k < 3; k++) {
      const point a = old_vertices[old_faces[i][(k + 1) % 3]];
      const point b = old_vertices[old_faces[i][(k + 2) % 3]];
      expect_near(m.vertices[m.faces[i][k]], GetParam().s * (a + b), 1e-6f, "edge vertex");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, SubdivideOctahedron, testing::ValuesIn(kOctahedronCases),
                         [](const testing::TestParamInfo<OctahedronCase> &i) {
                           return "scheme_" + std::to_string((int)i.param.scheme);
                         });

// ---------------------------------------------------------------------------
// The new connectivity over closed meshes: V + E vertices, 4F faces, each
// old face's corner triangles at F + 3i .. F + 3i + 2 around its middle one,
// new vertices numbered in the order their edges are first met.

struct NamedMesh {
  const char *name;
  Polyx (*make)();
};

void PrintTo(const NamedMesh &m, std::ostream *os) { *os << m.name; }

const NamedMesh kClosedMeshes[] = {
    {"tetrahedron", [] { return shapes::tetrahedron(); }},
    {"octahedron", [] { return shapes::octahedron(); }},
    {"sphere", [] { return shapes::sphere(1.0f, 6, 10); }},
    {"torus", [] { return shapes::torus(1.0f, 0.3f, 12, 8); }},
};

class SubdivideClosed : public testing::TestWithParam<NamedMesh> {};

TEST_P(SubdivideClosed, CountsAndFaceOrder) {
  Polyx m = GetParam().make();
  const int nv = (int)m.vertices.size(), nf = (int)m.faces.size();
  const std::vector<Face> old_faces = m.faces;
  subdivide(m, Scheme::loop_fixed_weights);

  // Closed: every edge in two faces.
  ASSERT_EQ((int)m.vertices.size(), nv + 3 * nf / 2);
  ASSERT_EQ((int)m.faces.size(), 4 * nf);
  for (int i = 0; i < nf; i++) {
    const Face &o = old_faces[i], &mid = m.faces[i];
    EXPECT_EQ(m.faces[nf + 3 * i], Face(o[0], mid[2], mid[1]));
    EXPECT_EQ(m.faces[nf + 3 * i + 1], Face(o[1], mid[0], mid[2]));
    EXPECT_EQ(m.faces[nf + 3 * i + 2], Face(o[2], mid[1], mid[0]));
    for (int k = 0; k < 3; k++) EXPECT_GE(mid[k], nv);
  }
  // The two faces of an edge share its new vertex, so every new vertex is
  // in exactly two middle triangles; the first ones met count up from nv.
  std::vector<int> uses(m.vertices.size(), 0);
  int next_new = nv;
  for (int i = 0; i < nf; i++) {
    for (int k = 0; k < 3; k++) {
      const int v = m.faces[i][k];
      if (uses[v]++ == 0) {
        EXPECT_EQ(v, next_new++) << "face " << i << " corner " << k;
      }
    }
  }
  for (int v = nv; v < (int)m.vertices.size(); v++) EXPECT_EQ(uses[v], 2) << "vertex " << v;
}

INSTANTIATE_TEST_SUITE_P(Meshes, SubdivideClosed, testing::ValuesIn(kClosedMeshes),
                         [](const testing::TestParamInfo<NamedMesh> &i) {
                           return param_name(i.param.name);
                         });

class SubdivideInterpolating : public testing::TestWithParam<std::tuple<NamedMesh, Scheme>> {};

TEST_P(SubdivideInterpolating, KeepsOldVertices) {
  Polyx m = std::get<0>(GetParam()).make();
  add_radial_noise(m, 0.1f);
  const std::vector<point> old_vertices = m.vertices;
  subdivide(m, std::get<1>(GetParam()));
  EXPECT_TRUE(std::equal(old_vertices.begin(), old_vertices.end(), m.vertices.begin()));
}

INSTANTIATE_TEST_SUITE_P(MeshesAndSchemes, SubdivideInterpolating,
                         testing::Combine(testing::ValuesIn(kClosedMeshes),
                                          testing::Values(Scheme::midpoint_split,
                                                          Scheme::butterfly_basic,
                                                          Scheme::butterfly_extraordinary_rules)),
                         [](const testing::TestParamInfo<std::tuple<NamedMesh, Scheme>> &i) {
                           return param_name(std::get<0>(i.param).name) + "_scheme_" +
                                  std::to_string((int)std::get<1>(i.param));
                         });

// ---------------------------------------------------------------------------
// The extraordinary variants fall back to their basic ones where every
// vertex has valence 6 (torus) or where every other vertex is on the
// boundary, whose walks meet -1 (grid), and differ at a sphere's poles.

struct VariantCase {
  const char *name;
  Polyx (*make)();
  Scheme extraordinary, basic;
  bool equal;
};

void PrintTo(const VariantCase &c, std::ostream *os) { *os << c.name; }

const VariantCase kVariantCases[] = {
    {"butterfly_torus", [] { return shapes::torus(1.0f, 0.3f, 12, 8); },
     Scheme::butterfly_extraordinary_rules, Scheme::butterfly_basic, true},
    {"butterfly_grid", [] { return shapes::grid(5, 4); }, Scheme::butterfly_extraordinary_rules,
     Scheme::butterfly_basic, true},
    {"butterfly_sphere", [] { return shapes::sphere(1.0f, 6, 10); },
     Scheme::butterfly_extraordinary_rules, Scheme::butterfly_basic, false},
    // On the torus the vertex tables A and C agree at valence 6; on the
    // grid the other valences are on the boundary, which has its own rule.
    {"loop_torus", [] { return shapes::torus(1.0f, 0.3f, 12, 8); },
     Scheme::loop_extraordinary_rules, Scheme::loop_fixed_weights, true},
    {"loop_grid", [] { return shapes::grid(5, 4); }, Scheme::loop_extraordinary_rules,
     Scheme::loop_fixed_weights, true},
    {"loop_sphere", [] { return shapes::sphere(1.0f, 6, 10); }, Scheme::loop_extraordinary_rules,
     Scheme::loop_fixed_weights, false},
};

class SubdivideVariants : public testing::TestWithParam<VariantCase> {};

TEST_P(SubdivideVariants, ExtraordinaryRulesOnlyAtOtherValences) {
  Polyx a = GetParam().make();
  add_radial_noise(a, 0.05f);
  Polyx b = a;
  subdivide(a, GetParam().extraordinary);
  subdivide(b, GetParam().basic);
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  EXPECT_EQ(a.vertices == b.vertices, GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(Meshes, SubdivideVariants, testing::ValuesIn(kVariantCases),
                         [](const testing::TestParamInfo<VariantCase> &i) {
                           return param_name(i.param.name);
                         });

// ---------------------------------------------------------------------------
// A cone: apex 0 at (0, 0, 1) over a regular ring q_j = (cos jt, sin jt, 0),
// t = 2 pi / n, faces (0, q_j, q_j+1). The apex has valence n and its walk
// closes; a ring vertex has valence 2 and its walk meets the boundary, so the
// vertex on the edge (apex, q_0) is the mean of the apex's extraordinary rule
// and the plain rule. With c_j = cos jt, sum c_j = sum c_j^3 = 0 and
// sum c_j^2 = n / 2 for n >= 4.
//
// Butterfly: every weight table has sum w_j c_j = 1/2 and sum w_j = 1/4, so
// around the apex P = (1/2, 0, 3/4). The plain rule, whose two wings across
// the ring edges are reflections of the apex (z = -1), gives
// x = 3/8 + 1/8 (cos t - cos 2t), z = 1/2 + 2/16 = 5/8.
// Loop: the weights have sum w_j c_j = f = 3/8 + 1/4 cos t, as has the plain
// rule, so x = f; z is the mean of 1 - sum w_j and 3/8, where sum w_j is
// 0.640625 (n = 4), 0.6590768 (n = 5) and, from the sums above,
// 2 f^3 / (1 - f) (A^2 + A + 1/2) with A = 1/f - 3/2 for n > 5. At n = 3 the
// plain rule applies on both sides.

Polyx cone(int n) {
  Polyx m;
  m.vertices.push_back(point(0, 0, 1));
  for (int j = 0; j < n; j++) {
    const double t = 2 * kPi * j / n;
    m.vertices.push_back(point((float)std::cos(t), (float)std::sin(t), 0));
  }
  for (int j = 0; j < n; j++) m.faces.push_back(Face(0, 1 + j, 1 + (j + 1) % n));
  return m;
}

point expected_on_cone(Scheme scheme, int n) {
  const double t = 2 * kPi / n;
  if (scheme == Scheme::butterfly_extraordinary_rules) {
    const double plain_x = 0.375 + 0.125 * (std::cos(t) - std::cos(2 * t));
    return point((float)(0.5 * (0.5 + plain_x)), 0, (float)(0.5 * (0.75 + 0.625)));
  }
  const double f = 0.375 + 0.25 * std::cos(t), A = 1 / f - 1.5;
  const double sum_w = n == 3   ? 0.625
                       : n == 4 ? 0.640625
                       : n == 5 ? 0.6590768
                                : 2 * f * f * f / (1 - f) * (A * A + A + 0.5);
  return point((float)f, 0, (float)(0.5 * (1 - sum_w + 0.375)));
}

class SubdivideCone : public testing::TestWithParam<std::tuple<Scheme, int>> {};

TEST_P(SubdivideCone, ExtraordinaryRuleAroundTheApex) {
  const Scheme scheme = std::get<0>(GetParam());
  const int n = std::get<1>(GetParam());
  Polyx m = cone(n);
  subdivide(m, scheme);
  // The middle triangle of face 0 holds at corner 2 the vertex on (apex, q_0).
  expect_near(m.vertices[m.faces[0][2]], expected_on_cone(scheme, n), 1e-5f, "apex edge");
}

INSTANTIATE_TEST_SUITE_P(SchemesAndValences, SubdivideCone,
                         testing::Combine(testing::Values(Scheme::loop_extraordinary_rules,
                                                          Scheme::butterfly_extraordinary_rules),
                                          testing::Values(3, 4, 5, 8, 12)),
                         [](const testing::TestParamInfo<std::tuple<Scheme, int>> &i) {
                           return "scheme_" + std::to_string((int)std::get<0>(i.param)) +
                                  "_valence_" + std::to_string(std::get<1>(i.param));
                         });

// ---------------------------------------------------------------------------

// The four-point and butterfly rules reproduce cubics on a regular lattice,
// so on the cylinder z = x^2 over a grid the new vertices lie on it where
// their stencils are regular: on the bottom boundary away from the corners
// (whose faces add the side edges to boundary_edge_average) and deep inside.
// Midpoints would lie 1/4 above it.
TEST(SubdivideButterfly, ReproducesAParabola) {
  const int n = 8;
  Polyx m = shapes::grid(n, n);
  for (point &p : m.vertices) p.z = p.x * p.x;
  const int nv = (int)m.vertices.size();
  subdivide(m, Scheme::butterfly_basic);

  int checked_boundary = 0, checked_interior = 0;
  for (int v = nv; v < (int)m.vertices.size(); v++) {
    const point &p = m.vertices[v];
    const bool x_inside = p.x > 2 && p.x < n - 2;
    const bool on_bottom = p.y == 0.0f;
    const bool deep = p.y > 1.5f && p.y < n - 1.5f && p.x > 1.5f && p.x < n - 1.5f;
    if (!(x_inside && on_bottom) && !deep) continue;
    (on_bottom ? checked_boundary : checked_interior)++;
    EXPECT_NEAR(p.z, p.x * p.x, 1e-4f) << "at (" << p.x << ", " << p.y << ")";
  }
  EXPECT_EQ(checked_boundary, n - 4);
  EXPECT_GT(checked_interior, 50);
}

TEST(Subdivide, AveragesColoursAndConfidences) {
  Polyx m = shapes::triangle();
  m.colors = {Color(1, 0, 0), Color(0, 0, 1), Color(0, 1, 0)};
  m.confidences = {1.0f, 3.0f, 8.0f};
  subdivide(m, Scheme::loop_fixed_weights);

  ASSERT_EQ(m.colors.size(), 6u);
  ASSERT_EQ(m.confidences.size(), 6u);
  // Old values stay; new vertices on the edges (1,2), (2,0), (0,1).
  const Color expected[6] = {{1, 0, 0},       {0, 0, 1},       {0, 1, 0},
                             {0, 0.5f, 0.5f}, {0.5f, 0.5f, 0}, {0.5f, 0, 0.5f}};
  const float expected_confidence[6] = {1, 3, 8, 5.5f, 4.5f, 2};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(m.colors[i].r, expected[i].r) << i;
    EXPECT_EQ(m.colors[i].g, expected[i].g) << i;
    EXPECT_EQ(m.colors[i].b, expected[i].b) << i;
    EXPECT_EQ(m.confidences[i], expected_confidence[i]) << i;
  }
}

// A mesh given as strips is subdivided as the faces they stand for, and only
// vertices, faces, colours and confidences survive.
TEST(Subdivide, EmptiesStripsAndEveryDerivedArray) {
  Polyx m = shapes::sphere(1.0f, 6, 10);
  stderr_of([&] {
    m.ensure_strips();
    m.ensure_neighbors();
    m.ensure_bounding_box();
    m.ensure_bounding_sphere();
  });
  m.faces.clear();
  Polyx from_faces = m;
  stderr_of([&] { from_faces.ensure_faces(); });

  const size_t nv = m.vertices.size();
  m.flags.assign(nv, 1);
  m.normals.assign(nv, vec(0, 0, 1));
  m.dir1 = m.dir2 = m.normals;
  m.k1.assign(nv, 1.0f);
  m.k2 = m.k1;
  m.curv_deriv.assign(nv, {1, 2, 3, 4});
  m.corner_areas.assign(from_faces.faces.size(), vec(1, 1, 1));
  m.point_areas.assign(nv, 1.0f);
  m.colors.assign(nv, Color(1, 0, 0));
  subdivide(m, Scheme::loop_fixed_weights);
  subdivide(from_faces, Scheme::loop_fixed_weights);

  EXPECT_EQ(m.vertices, from_faces.vertices);
  EXPECT_EQ(m.faces, from_faces.faces);
  EXPECT_EQ(m.colors.size(), m.vertices.size());
  EXPECT_TRUE(m.strips.empty());
  EXPECT_TRUE(m.grid.empty());
  EXPECT_TRUE(m.flags.empty());
  EXPECT_TRUE(m.normals.empty());
  EXPECT_TRUE(m.dir1.empty());
  EXPECT_TRUE(m.dir2.empty());
  EXPECT_TRUE(m.k1.empty());
  EXPECT_TRUE(m.k2.empty());
  EXPECT_TRUE(m.curv_deriv.empty());
  EXPECT_TRUE(m.corner_areas.empty());
  EXPECT_TRUE(m.point_areas.empty());
  EXPECT_TRUE(m.vertex_neighbors.empty());
  EXPECT_TRUE(m.vertex_faces.empty());
  EXPECT_TRUE(m.face_across_edge.empty());
  EXPECT_FALSE(m.bounding_box.valid);
  EXPECT_FALSE(m.bounding_sphere.valid);

  const std::string log = stderr_of([&] { m.ensure_normals(); });
  EXPECT_NE(log.find("Computing normals... "), std::string::npos);
  EXPECT_EQ(m.normals.size(), m.vertices.size());
}

// A value cast from a number that names no scheme.
TEST(Subdivide, RejectsUnknownSchemesAndLeavesTheMesh) {
  for (int scheme : {-1, 6}) {
    Polyx m = shapes::octahedron();
    stderr_of([&] {
      m.ensure_across_edge();
      m.ensure_normals();
      m.ensure_bounding_box();
    });
    const Polyx before = m;
    const std::string log = stderr_of([&] { m.subdivide_mesh(static_cast<Scheme>(scheme)); });
    EXPECT_EQ(log, "subdivide_mesh called with unknown scheme " + std::to_string(scheme) + "!\n");
    EXPECT_EQ(m.vertices, before.vertices);
    EXPECT_EQ(m.faces, before.faces);
    EXPECT_EQ(m.normals, before.normals);
    EXPECT_EQ(m.vertex_faces, before.vertex_faces);
    EXPECT_EQ(m.face_across_edge, before.face_across_edge);
    EXPECT_TRUE(m.bounding_box.valid);
  }
}

// Radii after two steps, as (max - min) / mean.
float radius_spread(Polyx m, Scheme scheme) {
  subdivide(m, scheme);
  subdivide(m, scheme);
  float lo = 1e30f, hi = 0, sum = 0;
  for (const point &p : m.vertices) {
    const float r = len(p);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
    sum += r;
  }
  return (hi - lo) / (sum / m.vertices.size());
}

class SubdivideSphere : public testing::TestWithParam<NamedMesh> {};

TEST_P(SubdivideSphere, LoopIsRounderThanMidpoints) {
  const float midpoints = radius_spread(GetParam().make(), Scheme::midpoint_split);
  for (Scheme scheme : {Scheme::loop_fixed_weights, Scheme::loop_formula_weights,
                        Scheme::loop_extraordinary_rules}) {
    EXPECT_LT(radius_spread(GetParam().make(), scheme), 0.75f * midpoints)
        << "scheme " << (int)scheme;
  }
}

const NamedMesh kSpheres[] = {
    {"octahedron", [] { return shapes::octahedron(); }},
    {"sphere", [] { return shapes::sphere(1.0f, 8, 16); }},
};

INSTANTIATE_TEST_SUITE_P(Meshes, SubdivideSphere, testing::ValuesIn(kSpheres),
                         [](const testing::TestParamInfo<NamedMesh> &i) {
                           return param_name(i.param.name);
                         });

// The edges are numbered on all threads where the links between faces pair
// corners off, and in turn where they do not (faces that repeat a vertex
// beside faces on their edges, flipped faces, repeated faces, three faces
// on an edge); every vertex reads the positions from before the step.
// Either way the step is the serial one, bit for bit, for every scheme.
TEST(Subdivide, TheStepIndependentOfThreadCount) {
  Polyx regular = shapes::torus(1.0f, 0.3f, 200, 100);  // above the one-thread size
  add_radial_noise(regular, 0.05f);
  Polyx irregular = regular;
  for (int i = 0; i < 40; i++) {
    Face &f = irregular.faces[997 * i];
    std::swap(f[1], f[2]);
    irregular.faces.push_back(irregular.faces[991 * i + 5]);
    const Face g = irregular.faces[983 * i + 11];
    irregular.faces.push_back(Face(g[0], g[1], g[0]));
    irregular.faces.push_back(Face(g[1], g[0], g[1]));
  }
  for (const Polyx *base : {&regular, &irregular}) {
    for (const Scheme scheme : kAllSchemes) {
      auto step_at = [&](int threads) {
        Polyx m = *base;
        thread_count::with(threads, [&] { subdivide(m, scheme); });
        return m;
      };
      const Polyx serial = step_at(thread_count::kSerial);
      for (int threads : thread_count::kParallel) {
        const Polyx parallel = step_at(threads);
        const char *which = base == &regular ? "regular" : "irregular";
        EXPECT_TRUE(compare::same_bits(parallel.vertices, serial.vertices))
            << which << ", scheme " << (int)scheme << ", threads " << threads;
        EXPECT_EQ(parallel.faces, serial.faces)
            << which << ", scheme " << (int)scheme << ", threads " << threads;
      }
    }
  }
}

}  // namespace
