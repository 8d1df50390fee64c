#include "mesh/geometry/point_cloud_normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "tests/support/compare.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;

namespace {

// Points of a 6 x 6 grid with spacing 0.1 on the plane z = slope * x.
std::vector<point> plane_cloud(float slope) {
  std::vector<point> pts;
  for (int j = 0; j < 6; j++)
    for (int i = 0; i < 6; i++) pts.push_back(point(0.1f * i, 0.1f * j, slope * 0.1f * i));
  return pts;
}

TEST(PointCloudNormals, PlanarGridsGetThePlaneNormalTurnedUp) {
  for (float slope : {0.0f, 0.5f, -2.0f}) {
    SCOPED_TRACE(slope);
    Polyx m;
    m.vertices = plane_cloud(slope);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    m.ensure_normals();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Computing normals... Done.\n");
    const vec expected = normalized(vec(-slope, 0, 1));
    ASSERT_EQ(m.normals.size(), m.vertices.size());
    for (size_t i = 0; i < m.normals.size(); i++) {
      for (int a = 0; a < 3; a++) EXPECT_NEAR(m.normals[i][a], expected[a], 1e-5) << i;
    }
  }
}

TEST(PointCloudNormals, SphereCloudNormalsAreRadial) {
  Polyx m;
  m.vertices = shapes::sphere(1.0f, 30, 40).vertices;
  testing::internal::CaptureStderr();
  m.ensure_normals();
  testing::internal::GetCapturedStderr();
  for (size_t i = 0; i < m.vertices.size(); i++) {
    EXPECT_NEAR(len(m.normals[i]), 1.0f, 1e-6);
    EXPECT_GT(std::fabs(dot(m.normals[i], normalized(m.vertices[i]))), 0.99f) << i;
    EXPECT_GE(m.normals[i].z, 0.0f) << i;
  }
}

TEST(PointCloudNormals, IsolatedPointIsReportedAndPointsUp) {
  // A tight cluster and one point far beyond the root radius of the tree.
  std::vector<point> pts = plane_cloud(0.3f);
  pts.push_back(point(100, 0, 0));
  const int isolated = (int)pts.size() - 1;
  std::vector<vec> normals(pts.size());
  testing::internal::CaptureStdout();
  point_cloud_normals(pts, normals);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: not enough points for vertex " + std::to_string(isolated) + "\n");
  EXPECT_EQ(normals[isolated], vec(0, 0, 1));
  EXPECT_GT(normals[0].z, 0.9f);
}

// A point that is not finite gets the fallback normal alone: the others
// fit their planes as if it were not there.
TEST(PointCloudNormals, NonFinitePointAloneFallsBack) {
  // 1e39 in a text file reads as an infinity.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const point &odd : {point(nan, 0, 0), point(inf, 0.1f, 0), point(0, 0, -inf)}) {
    SCOPED_TRACE(testing::Message() << odd.x << " " << odd.y << " " << odd.z);
    std::vector<point> pts = plane_cloud(0.5f);
    const int at = 17;
    pts.insert(pts.begin() + at, odd);
    std::vector<vec> normals(pts.size());
    testing::internal::CaptureStdout();
    point_cloud_normals(pts, normals);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: not enough points for vertex " + std::to_string(at) + "\n");
    for (size_t i = 0; i < pts.size(); i++) {
      if (int(i) == at) {
        EXPECT_EQ(normals[i], vec(0, 0, 1));
        continue;
      }
      const vec plane = normalized(vec(-0.5f, 0, 1));
      for (int a = 0; a < 3; a++) EXPECT_NEAR(normals[i][a], plane[a], 1e-5f) << i;
    }
  }
}

// ---- the k-nearest path against the repeated queries

const char *const kBunny = "/usr/share/glmark2/models/bunny.obj";

uint32_t lcg_state = 1;
float next_unit() {
  lcg_state = lcg_state * 1664525u + 1013904223u;
  return float(lcg_state >> 8) / float(1u << 24);
}

std::vector<point> torus_cloud(int n) {
  std::vector<point> pts;
  for (int i = 0; i < n; i++) {
    const float u = 6.2831853f * next_unit(), v = 6.2831853f * next_unit();
    const float w = 2.0f + 0.7f * std::cos(v);
    pts.push_back(point(w * std::cos(u), w * std::sin(u), 0.7f * std::sin(v)));
  }
  return pts;
}

std::vector<point> bunny_vertices() {
  Polyx *m = nullptr;
  testing::internal::CaptureStderr();
  m = Polyx::read_mesh(kBunny);
  testing::internal::GetCapturedStderr();
  std::vector<point> pts;
  if (m) pts = m->vertices;
  delete m;
  return pts;
}

// Every point has many neighbours at exactly the same distance.
std::vector<point> grid_cloud() {
  std::vector<point> pts;
  for (int k = 0; k < 3; k++)
    for (int j = 0; j < 30; j++)
      for (int i = 0; i < 30; i++) pts.push_back(point(0.25f * i, 0.25f * j, 0.25f * k));
  return pts;
}

// Points repeated up to three times, and one repeated 20 times, so that
// the copies alone fill a point's neighbours.
std::vector<point> duplicated_cloud() {
  const std::vector<point> once = torus_cloud(2000);
  std::vector<point> pts;
  for (size_t i = 0; i < once.size(); i++)
    for (size_t c = 0; c <= i % 3; c++) pts.push_back(once[i]);
  for (int c = 0; c < 20; c++) pts.push_back(once[7]);
  return pts;
}

// Points far from the cloud and from each other, and a pair far out.
std::vector<point> cloud_with_outliers() {
  std::vector<point> pts = torus_cloud(5000);
  for (float d : {50.0f, 300.0f, -1000.0f}) pts.push_back(point(d, 0.5f * d, 1));
  pts.push_back(point(0, 2000, 0));
  pts.push_back(point(0, 2000, 0.001f));
  return pts;
}

// The normals and warnings of both paths are the same, bit for bit; on a
// large even cloud most points take the k-nearest path, and on ties some
// still take the repeated queries. (Far outliers widen the root, and with it
// the rounding the fast path must allow for, so either may happen there.)
TEST(PointCloudNormals, NearestKGivesTheRepeatedQueriesNormals) {
  struct Case {
    const char *name;
    std::vector<point> (*cloud)();
    enum { kMostlyNearestK, kSomeRepeated, kEither } expect;
  };
  const Case cases[] = {
      {"torus", [] { return torus_cloud(20000); }, Case::kMostlyNearestK},
      {"bunny vertices", bunny_vertices, Case::kMostlyNearestK},
      {"regular grid", grid_cloud, Case::kSomeRepeated},
      {"duplicates", duplicated_cloud, Case::kSomeRepeated},
      {"5 points, one leaf", [] { return torus_cloud(5); }, Case::kEither},
      {"12 points", [] { return torus_cloud(12); }, Case::kEither},
      {"far outliers", cloud_with_outliers, Case::kEither},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<point> pts = c.cloud();
    if (pts.empty()) {
      printf("Skipped: %s is absent (glmark2-data)\n", kBunny);
      continue;
    }
    std::vector<vec> fast(pts.size()), reference(pts.size());
    testing::internal::CaptureStdout();
    const int repeated = point_cloud_normals(pts, fast);
    const std::string fast_out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(point_cloud_normals(pts, reference, NeighbourSearch::kRepeated), (int)pts.size());
    EXPECT_EQ(fast_out, testing::internal::GetCapturedStdout());
    EXPECT_TRUE(compare::same_bits(fast, reference));
    if (c.expect == Case::kMostlyNearestK) {
      EXPECT_LT(repeated, (int)pts.size() / 10);
    }
    if (c.expect == Case::kSomeRepeated) {
      EXPECT_GT(repeated, 0);
    }
  }
}

// ---- the eigen-solver

void expect_eigen_decomposition(const float a[3][3]) {
  float values[3], vectors[3][3];
  symmetric_eigen3(a, values, vectors);
  float scale = 0;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) scale = std::fmax(scale, std::fabs(a[r][c]));
  const float tol = 1e-5f * std::fmax(scale, 1e-30f);
  EXPECT_LE(values[0], values[1]);
  EXPECT_LE(values[1], values[2]);
  for (int k = 0; k < 3; k++) {
    for (int r = 0; r < 3; r++) {
      float av = 0;
      for (int c = 0; c < 3; c++) av += a[r][c] * vectors[c][k];
      EXPECT_NEAR(av, values[k] * vectors[r][k], tol) << "column " << k << " row " << r;
    }
    for (int j = 0; j < 3; j++) {
      float d = 0;
      for (int r = 0; r < 3; r++) d += vectors[r][k] * vectors[r][j];
      EXPECT_NEAR(d, k == j ? 1.0f : 0.0f, 1e-5f) << k << ", " << j;
    }
  }
}

// Large enough to be fitted in parallel: a grid, where many neighbours are
// equally far and the first met must win, a random cloud, a point alone and
// one that is not finite. The same bits and the same warnings, in order, at
// any thread count.
TEST(PointCloudNormals, SameNormalsAndWarningsAtAnyThreadCount) {
  std::vector<point> cloud;
  for (int i = 0; i < 60; i++)
    for (int j = 0; j < 60; j++) cloud.push_back(point(0.1f * i, 0.1f * j, 0.01f * ((i * j) % 3)));
  uint32_t x = 1;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return float(x >> 8) / float(1u << 24);
  };
  for (int i = 0; i < 3000; i++) cloud.push_back(point(6 * next(), 6 * next(), 0.3f * next()));
  cloud.push_back(point(100, 100, 100));
  cloud.push_back(point(std::numeric_limits<float>::quiet_NaN(), 0, 0));
  auto fitted = [&](int threads) {
    return thread_count::with(threads, [&] {
      std::vector<vec> normals(cloud.size());
      testing::internal::CaptureStdout();
      point_cloud_normals(cloud, normals);
      return std::make_pair(normals, testing::internal::GetCapturedStdout());
    });
  };
  const auto serial = fitted(thread_count::kSerial);
  EXPECT_EQ(serial.second,
            "Warning: not enough points for vertex 6600\n"
            "Warning: not enough points for vertex 6601\n");
  for (int threads : thread_count::kParallel) {
    const auto parallel = fitted(threads);
    EXPECT_TRUE(compare::same_bits(parallel.first, serial.first)) << threads;
    EXPECT_EQ(parallel.second, serial.second) << threads;
  }
}

TEST(SymmetricEigen3, KnownSpectra) {
  struct Case {
    const char *name;
    float a[3][3];
    float values[3];
  };
  const Case cases[] = {
      {"diagonal, unsorted", {{3, 0, 0}, {0, -1, 0}, {0, 0, 2}}, {-1, 2, 3}},
      {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 1, 1}},
      {"zero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}},
      {"tridiagonal",
       {{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}},
       {2 - std::sqrt(2.0f), 2, 2 + std::sqrt(2.0f)}},
      {"full, rank one", {{1, 2, 3}, {2, 4, 6}, {3, 6, 9}}, {0, 0, 14}},
      {"full, double value", {{2, 1, 1}, {1, 2, 1}, {1, 1, 2}}, {1, 1, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    float values[3], vectors[3][3];
    symmetric_eigen3(c.a, values, vectors);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(values[k], c.values[k], 1e-5) << k;
    expect_eigen_decomposition(c.a);
  }
}

TEST(SymmetricEigen3, RandomMatrices) {
  uint32_t x = 0;
  auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) * (2.0f / 16777216.0f) - 1.0f;
  };
  for (int t = 0; t < 200; t++) {
    SCOPED_TRACE(t);
    // Spread the magnitudes so that tiny and huge entries meet.
    const float scale = std::pow(10.0f, (float)(t % 9) - 4.0f);
    float a[3][3];
    for (int r = 0; r < 3; r++)
      for (int c = r; c < 3; c++) a[r][c] = a[c][r] = scale * next();
    expect_eigen_decomposition(a);
  }
}

}  // namespace
