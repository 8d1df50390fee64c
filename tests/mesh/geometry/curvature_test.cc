#include "mesh/geometry/curvature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "tests/support/compare.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;

namespace {

// A frame tilted away from every axis, and the same frame's normal.
const vec kU = normalized(vec(1, 2, 0.5f));
const vec kV = normalized(cross(vec(0.3f, -0.2f, 1), kU));
const vec kN = cross(kU, kV);

using compare::expect_near;

// (u, v) turned by `angle` within its own plane.
void turned(float angle, vec &u, vec &v) {
  u = std::cos(angle) * kU + std::sin(angle) * kV;
  v = -std::sin(angle) * kU + std::cos(angle) * kV;
}

// ---- frame operations ----

TEST(RotateFrame, SameNormalKeepsTheFrameAndOppositeNegatesIt) {
  vec u, v;
  rotate_frame(kU, kV, kN, u, v);
  expect_near(u, kU, 1e-6f);
  expect_near(v, kV, 1e-6f);
  rotate_frame(kU, kV, -kN, u, v);
  EXPECT_EQ(u, -kU);
  EXPECT_EQ(v, -kV);
}

TEST(RotateFrame, TurnsRigidlyOntoTheNewNormal) {
  for (const vec &target : {normalized(kN + 0.3f * kU), normalized(kU - 0.2f * kN), vec(0, 0, 1)}) {
    vec u, v;
    rotate_frame(kU, kV, target, u, v);
    EXPECT_NEAR(len(u), 1.0f, 1e-6f);
    EXPECT_NEAR(len(v), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(u, v), 0.0f, 1e-6f);
    expect_near(cross(u, v), target, 1e-6f);
    // The common perpendicular of both normals is the axis: it stays put.
    const vec axis = normalized(cross(kN, target));
    EXPECT_NEAR(dot(u, axis), dot(kU, axis), 1e-6f);
    EXPECT_NEAR(dot(v, axis), dot(kV, axis), 1e-6f);
  }
}

TEST(ReprojectCurvature, SameFrameAndQuarterTurn) {
  float ku, kuv, kv;
  reproject_curvature(kU, kV, 3, -0.5f, 1, kU, kV, ku, kuv, kv);
  EXPECT_NEAR(ku, 3, 1e-6f);
  EXPECT_NEAR(kuv, -0.5f, 1e-6f);
  EXPECT_NEAR(kv, 1, 1e-6f);
  // New u = old v, new v = -old u.
  reproject_curvature(kU, kV, 3, -0.5f, 1, kV, -kU, ku, kuv, kv);
  EXPECT_NEAR(ku, 1, 1e-6f);
  EXPECT_NEAR(kuv, 0.5f, 1e-6f);
  EXPECT_NEAR(kv, 3, 1e-6f);
}

TEST(ReprojectCurvature, InPlaneTurnKeepsTraceAndDeterminant) {
  const float ku = 2.5f, kuv = 0.75f, kv = -1.25f;
  for (float angle : {0.1f, 0.9f, 2.0f, -2.7f}) {
    vec u, v;
    turned(angle, u, v);
    float nu, nuv, nv;
    reproject_curvature(kU, kV, ku, kuv, kv, u, v, nu, nuv, nv);
    EXPECT_NEAR(nu + nv, ku + kv, 1e-5f) << angle;
    EXPECT_NEAR(nu * nv - nuv * nuv, ku * kv - kuv * kuv, 1e-5f) << angle;
    // Seen along u, the tensor gives the normal curvature in that direction.
    const float c = std::cos(angle), s = std::sin(angle);
    EXPECT_NEAR(nu, ku * c * c + 2 * kuv * c * s + kv * s * s, 1e-5f) << angle;
  }
}

TEST(ReprojectCurvDeriv, QuarterTurnAndRoundTrip) {
  const std::array<float, 4> c = {1.0f, -2.0f, 0.5f, 3.0f};
  const std::array<float, 4> same = reproject_curv_deriv(kU, kV, c, kU, kV);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(same[k], c[k], 1e-6f);
  // u -> v, v -> -u: d/du' = d/dv and d/dv' = -d/du on a cubic form.
  const std::array<float, 4> quarter = reproject_curv_deriv(kU, kV, c, kV, -kU);
  const std::array<float, 4> expected = {c[3], -c[2], c[1], -c[0]};
  for (int k = 0; k < 4; k++) EXPECT_NEAR(quarter[k], expected[k], 1e-5f);
  // Out to a tilted, turned frame and back again.
  vec u, v, tu, tv;
  turned(0.7f, u, v);
  rotate_frame(u, v, normalized(kN + 0.4f * kV), tu, tv);
  const std::array<float, 4> back =
      reproject_curv_deriv(tu, tv, reproject_curv_deriv(kU, kV, c, tu, tv), kU, kV);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(back[k], c[k], 1e-5f);
}

struct PrincipalCase {
  const char *name;
  float ku, kuv, kv;
  float k1, k2;
};

TEST(ExtractPrincipal, EigenpairsInATable) {
  // dir1 may point either way along its line; the eigen equation decides.
  const PrincipalCase cases[] = {
      {"diagonal", 3, 0, 1, 3, 1},
      {"coupled", 2, 1, 2, 3, 1},
      {"negative mean", -3, 0.5f, -1, -2 - std::sqrt(1.25f), -2 + std::sqrt(1.25f)},
      {"saddle", 1, 0, -2, -2, 1},
      {"larger second", 0.5f, 0, 2, 2, 0.5f},  // the first-row eigenvector is zero
      {"nearly along v", 1, 1e-4f, 4, 4, 1},   // the first row is ill-conditioned
      {"umbilic", 1.5f, 0, 1.5f, 1.5f, 1.5f},
      {"flat", 0, 0, 0, 0, 0},
  };
  // The frame's own normal and a tilted one, so that rotate_frame matters.
  for (const vec &normal : {kN, normalized(kN + 0.2f * kU - 0.1f * kV)}) {
    vec u, v;
    rotate_frame(kU, kV, normal, u, v);
    for (const PrincipalCase &t : cases) {
      SCOPED_TRACE(t.name);
      float k1, k2;
      vec d1, d2;
      extract_principal(kU, kV, normal, t.ku, t.kuv, t.kv, k1, k2, d1, d2);
      EXPECT_NEAR(k1, t.k1, 1e-5f);
      EXPECT_NEAR(k2, t.k2, 1e-5f);
      EXPECT_NEAR(len(d1), 1.0f, 1e-6f);
      EXPECT_NEAR(dot(d1, normal), 0.0f, 1e-6f);
      expect_near(d2, cross(normal, d1), 1e-6f);
      const float x = dot(d1, u), y = dot(d1, v);
      EXPECT_NEAR(t.ku * x + t.kuv * y, k1 * x, 1e-5f);
      EXPECT_NEAR(t.kuv * x + t.kv * y, k1 * y, 1e-5f);
    }
  }
}

TEST(SolveLdlt, SolvesSymmetricPositiveDefiniteSystems) {
  // Lower triangles hold junk: only the upper triangle may be read.
  const float a3[3][4] = {{4, 1, 0.5f}, {99, 3, -1}, {99, 99, 2}};
  const float x3[3] = {1, -2, 0.5f};
  const float a4[4][4] = {{5, 1, 0, 0.5f}, {99, 4, 2, 0}, {99, 99, 6, 1}, {99, 99, 99, 3}};
  const float x4[4] = {0.25f, -1, 2, 1.5f};
  auto check = [](int n, const float a[][4], const float *want) {
    float b[4], x[4];
    for (int i = 0; i < n; i++) {
      b[i] = 0;
      for (int j = 0; j < n; j++) b[i] += (j >= i ? a[i][j] : a[j][i]) * want[j];
    }
    ASSERT_TRUE(solve_ldlt(n, a, b, x)) << n;
    for (int i = 0; i < n; i++) EXPECT_NEAR(x[i], want[i], 1e-5f) << n;
  };
  check(3, a3, x3);
  check(4, a4, x4);
}

TEST(SolveLdlt, FailsOnANonPositivePivotAndLeavesXAlone) {
  const float indefinite[3][4] = {{1, 2, 0}, {0, 1, 0}, {0, 0, 1}};
  const float zero_first[3][4] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float singular_last[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const float nan_pivot[3][4] = {{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float b[4] = {1, 1, 1, 1};
  float x[4] = {7, 7, 7, 7};
  EXPECT_FALSE(solve_ldlt(3, indefinite, b, x));
  EXPECT_FALSE(solve_ldlt(3, zero_first, b, x));
  EXPECT_FALSE(solve_ldlt(4, singular_last, b, x));
  EXPECT_FALSE(solve_ldlt(3, nan_pivot, b, x));
  for (float xi : x) EXPECT_EQ(xi, 7);
}

TEST(FaceFrame, OrthonormalAlongTheFirstEdgeAndOutward) {
  const point p0(0.2f, 0.1f, 1), p1(1, 0, 0.5f), p2(0, 1.5f, 0);
  vec X, Y;
  face_frame(p0, p1, p2, X, Y);
  expect_near(X, normalized(p2 - p1), 1e-6f);
  EXPECT_NEAR(len(Y), 1.0f, 1e-6f);
  EXPECT_NEAR(dot(X, Y), 0.0f, 1e-6f);
  expect_near(cross(X, Y), normalized(cross(p2 - p1, p0 - p2)), 1e-6f);
  // Coincident corners fall back to (1, 0, 0).
  face_frame(p0, p0, p0, X, Y);
  EXPECT_EQ(X, vec(1, 0, 0));
}

// ---- ensure_curvatures on analytic surfaces ----

TEST(Curvatures, FineSphereIsPlusOrMinusOneOverRadius) {
  // 40 rings x 80 segments, r = 2: every vertex within 0.01 % of 1/r.
  for (bool inward : {false, true}) {
    Polyx m = shapes::sphere(2.0f, 40, 80, inward);
    m.ensure_curvatures();
    const float want = inward ? -0.5f : 0.5f;
    for (size_t i = 0; i < m.vertices.size(); i++) {
      ASSERT_NEAR(m.k1[i], want, 5e-5f) << i << (inward ? " inward" : " outward");
      ASSERT_NEAR(m.k2[i], want, 5e-5f) << i << (inward ? " inward" : " outward");
    }
  }
}

TEST(Curvatures, CylinderCurvesAroundAndNotAlong) {
  // r = 1.5, 32 rings x 64 segments; the rings at the open ends are left
  // out (their normals are one-sided). k1 within 1e-4 of 1/r, |k2| < 1e-5,
  // directions within 0.3 degrees.
  const int rings = 32, segments = 64;
  Polyx m = shapes::cylinder(1.5f, 4.0f, rings, segments);
  m.ensure_curvatures();
  for (int i = segments; i < rings * segments; i++) {
    const point &p = m.vertices[i];
    const vec around = normalized(vec(-p.y, p.x, 0));
    ASSERT_NEAR(m.k1[i], 1 / 1.5f, 1e-4f) << i;
    ASSERT_NEAR(m.k2[i], 0.0f, 1e-5f) << i;
    ASSERT_GT(std::fabs(dot(m.dir1[i], around)), 0.99999f) << i;
    ASSERT_GT(std::fabs(m.dir2[i].z), 0.99999f) << i;
  }
}

TEST(Curvatures, TorusMatchesItsClosedForms) {
  // R = 1, r = 0.3, 200 x 100: the meridian curvature 1/r within 0.1 %, the
  // parallel one cos v / (R + r cos v) within 3e-3, dir1 along the meridian.
  const float R = 1, r = 0.3f;
  Polyx m = shapes::torus(R, r, 200, 100);
  m.ensure_curvatures();
  for (size_t i = 0; i < m.vertices.size(); i++) {
    const point &p = m.vertices[i];
    const float u = std::atan2(p.y, p.x);
    const float v = std::atan2(p.z, std::hypot(p.x, p.y) - R);
    const vec meridian(-std::sin(v) * std::cos(u), -std::sin(v) * std::sin(u), std::cos(v));
    ASSERT_NEAR(m.k1[i], 1 / r, 1e-3f / r) << i;
    ASSERT_NEAR(m.k2[i], std::cos(v) / (R + r * std::cos(v)), 3e-3f) << i;
    ASSERT_GT(std::fabs(dot(m.dir1[i], meridian)), 0.9999f) << i;
  }
}

TEST(Curvatures, SaddleSignsAndClosedForms) {
  // z = (x^2 - y^2) / 2 over [-1, 1]^2 on a 40 x 40 grid, upward normals:
  // K = -1 / g^2, H = (x^2 - y^2) / (2 g^1.5), g = 1 + x^2 + y^2. Two rings
  // in from the border, K within 0.01 and H within 0.002.
  const int n = 40;
  Polyx m = shapes::saddle(n, 1.0f);
  m.ensure_curvatures();
  int negative_mean = 0;
  for (int j = 2; j <= n - 2; j++) {
    for (int i = 2; i <= n - 2; i++) {
      const int w = j * (n + 1) + i;
      const point &p = m.vertices[w];
      const float g = 1 + p.x * p.x + p.y * p.y;
      const float H = (p.x * p.x - p.y * p.y) / (2 * std::pow(g, 1.5f));
      ASSERT_NEAR(m.k1[w] * m.k2[w], -1 / (g * g), 0.01f) << w;
      ASSERT_NEAR(0.5f * (m.k1[w] + m.k2[w]), H, 0.002f) << w;
      if (H < -0.01f) {
        negative_mean++;
        ASSERT_LT(m.k1[w], 0.0f) << w;
        ASSERT_GT(m.k2[w], 0.0f) << w;
      }
    }
  }
  EXPECT_GT(negative_mean, 100);
}

TEST(Curvatures, FlatGridIsExactlyZero) {
  Polyx m = shapes::grid(12, 9, 0.5f);
  m.ensure_curvatures();
  for (size_t i = 0; i < m.vertices.size(); i++) {
    EXPECT_EQ(m.k1[i], 0.0f) << i;
    EXPECT_EQ(m.k2[i], 0.0f) << i;
  }
}

struct NamedMesh {
  std::string name;
  std::function<Polyx()> make;
};

TEST(Curvatures, FrameAndOrderInvariantsOnEveryShape) {
  const NamedMesh meshes[] = {
      {"sphere", [] { return shapes::sphere(1.0f, 12, 24); }},
      {"inward sphere", [] { return shapes::sphere(1.0f, 12, 24, true); }},
      {"cylinder", [] { return shapes::cylinder(1.0f, 2.0f, 6, 24); }},
      {"torus", [] { return shapes::torus(1.0f, 0.3f, 40, 20); }},
      {"saddle", [] { return shapes::saddle(10, 1.0f); }},
      {"grid", [] { return shapes::grid(4, 3); }},
      {"tetrahedron", shapes::tetrahedron},
      {"octahedron", shapes::octahedron},
  };
  for (const NamedMesh &t : meshes) {
    SCOPED_TRACE(t.name);
    Polyx m = t.make();
    m.ensure_curvatures();
    ASSERT_EQ(m.k1.size(), m.vertices.size());
    for (size_t i = 0; i < m.vertices.size(); i++) {
      const vec &n = m.normals[i];
      ASSERT_GE(std::fabs(m.k1[i]), std::fabs(m.k2[i])) << i;
      // k1 carries the sign of the mean curvature.
      if (m.k1[i] + m.k2[i] > 0) {
        ASSERT_GE(m.k1[i], m.k2[i]) << i;
      } else if (m.k1[i] + m.k2[i] < 0) {
        ASSERT_LE(m.k1[i], m.k2[i]) << i;
      }
      ASSERT_NEAR(len(m.dir1[i]), 1.0f, 1e-5f) << i;
      ASSERT_NEAR(dot(m.dir1[i], n), 0.0f, 1e-5f) << i;
      const vec d2 = cross(n, m.dir1[i]);
      ASSERT_NEAR(m.dir2[i].x, d2.x, 1e-6f) << i;
      ASSERT_NEAR(m.dir2[i].y, d2.y, 1e-6f) << i;
      ASSERT_NEAR(m.dir2[i].z, d2.z, 1e-6f) << i;
    }
  }
}

TEST(Curvatures, VertexWithoutFacesGetsZeroAndATangentFrame) {
  Polyx m = shapes::triangle();
  m.vertices.push_back(point(5, 5, 5));
  m.ensure_curvatures();
  ASSERT_EQ(m.k1.size(), 4u);
  EXPECT_EQ(m.k1[3], 0.0f);
  EXPECT_EQ(m.k2[3], 0.0f);
  EXPECT_NEAR(len(m.dir1[3]), 1.0f, 1e-6f);
  EXPECT_NEAR(dot(m.dir1[3], m.normals[3]), 0.0f, 1e-6f);
  EXPECT_NEAR(len(m.dir2[3]), 1.0f, 1e-6f);
}

TEST(Curvatures, ComputesOncePrintsOnceAndAgainWhenEmptied) {
  Polyx m = shapes::torus(1.0f, 0.3f, 8, 6);
  m.ensure_normals();
  m.ensure_point_areas();
  testing::internal::CaptureStderr();
  m.ensure_curvatures();
  const std::vector<float> first = m.k1;
  m.ensure_curvatures();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Computing curvatures... Done.\n");
  m.k1.clear();
  testing::internal::CaptureStderr();
  m.ensure_curvatures();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Computing curvatures... Done.\n");
  EXPECT_EQ(m.k1, first);
}

TEST(Curvatures, IndependentOfTheThreadCount) {
  // A torus has no umbilics, so the directions are well defined; 40k faces
  // run in parallel. Only the order of the additions differs.
  const Polyx base = shapes::torus(1.0f, 0.3f, 200, 100);
  Polyx serial = base;
  thread_count::with(thread_count::kSerial, [&] { serial.ensure_curvatures(); });
  for (int threads : thread_count::kParallel) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Polyx parallel = base;
    thread_count::with(threads, [&] { parallel.ensure_curvatures(); });
    for (size_t i = 0; i < serial.vertices.size(); i++) {
      ASSERT_NEAR(serial.k1[i], parallel.k1[i], 1e-5f) << i;
      ASSERT_NEAR(serial.k2[i], parallel.k2[i], 1e-5f) << i;
      ASSERT_LT(len(serial.dir1[i] - parallel.dir1[i]), 1e-5f) << i;
      ASSERT_LT(len(serial.dir2[i] - parallel.dir2[i]), 1e-5f) << i;
    }
  }
}

}  // namespace
