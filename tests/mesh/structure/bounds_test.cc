#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "tests/support/shapes.h"

using namespace polyx;

namespace {

const double kPi = 3.14159265358979323846;

// Captures cannot be nested in gtest, so `run` must not start one of its own.
std::string stderr_of(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

Polyx cloud(const std::vector<point> &pts) {
  Polyx m;
  m.vertices = pts;
  return m;
}

// Builds a new mesh per call, so no sphere from an earlier point set can be returned; the messages
// are captured and dropped.
Polyx::BSphere sphere_of(const std::vector<point> &pts) {
  Polyx m = cloud(pts);
  stderr_of([&] { m.ensure_bounding_sphere(); });
  return m.bounding_sphere;
}

// Largest distance of a point outside the sphere (negative when all inside).
double overshoot(const Polyx::BSphere &s, const std::vector<point> &pts) {
  // Starts below any distance, so the first point replaces it and a result below zero is the
  // margin by which the farthest point lies inside. An empty list returns -INFINITY.
  double worst = -INFINITY;
  for (const point &p : pts) {
    const double dx = p.x - s.center.x, dy = p.y - s.center.y, dz = p.z - s.center.z;
    worst = std::max(worst, std::sqrt(dx * dx + dy * dy + dz * dz) - s.radius);
  }
  return worst;
}

// Smallest ball by trying the circumball of every subset of one to four
// points: the answer is the smallest of those that hold all points.
double brute_force_radius(const std::vector<point> &pts) {
  // Cost grows with the fifth power of n: 8 points already give 8 + 28 + 56 + 70 = 162 subsets,
  // each tested against all points. Without points the result is INFINITY.
  const int n = (int)pts.size();
  double best = INFINITY;
  // Takes one to four distinct indices and lowers `best` if their circumball holds the whole set;
  // otherwise it returns with `best` untouched.
  auto consider = [&](const std::vector<int> &s) {
    // Centre p0 + sum l_i d_i with d_i . (c - p0) = |d_i|^2 / 2.
    const int k = (int)s.size() - 1;
    // The unknowns l solve g l = b, where g holds the dot products of the d_i. For two points 2
    // apart, g[0][0] = 4 and b[0] = 2, so l[0] = 0.5 and the centre is the midpoint.
    double d[3][3] = {}, g[3][3] = {}, b[3] = {};
    for (int i = 0; i < k; i++)
      for (int a = 0; a < 3; a++) d[i][a] = (double)pts[s[i + 1]][a] - pts[s[0]][a];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        if (i < k && j < k) {
          for (int a = 0; a < 3; a++) g[i][j] += d[i][a] * d[j][a];
        } else {
          // Subsets of fewer than four points fill up the system with identity rows whose b is 0.
          // The same 3x3 elimination then serves all sizes, and the spare l come out as 0; a
          // single point becomes its own centre with radius 0.
          g[i][j] = i == j;
        }
      }
      if (i < k) b[i] = g[i][i] / 2;
    }
    // Gaussian elimination with partial pivoting; skip dependent subsets.
    int piv[3] = {0, 1, 2};
    // Rows stay in place and piv records their order, so b must be read through piv as well.
    // Columns are not reordered, which lets l[c] belong to d[c] directly.
    for (int c = 0; c < 3; c++) {
      int r = c;
      for (int i = c + 1; i < 3; i++)
        if (std::fabs(g[piv[i]][c]) > std::fabs(g[piv[r]][c])) r = i;
      std::swap(piv[c], piv[r]);
      // Repeated points, three on a line or four in a plane make g singular. Skipping them loses
      // nothing, since the smallest ball is also the circumball of some independent subset, which
      // is tried on its own.
      if (std::fabs(g[piv[c]][c]) < 1e-12) return;
      for (int i = c + 1; i < 3; i++) {
        const double f = g[piv[i]][c] / g[piv[c]][c];
        for (int j = c; j < 3; j++) g[piv[i]][j] -= f * g[piv[c]][j];
        b[piv[i]] -= f * b[piv[c]];
      }
    }
    double l[3];
    // Back substitution runs from the last unknown to the first, because row c needs the l[j] with
    // j > c.
    for (int c = 2; c >= 0; c--) {
      double v = b[piv[c]];
      for (int j = c + 1; j < 3; j++) v -= g[piv[c]][j] * l[j];
      l[c] = v / g[piv[c]][c];
    }
    double c[3];
    for (int a = 0; a < 3; a++) {
      c[a] = pts[s[0]][a];
      for (int i = 0; i < k; i++) c[a] += l[i] * d[i][a];
    }
    auto dist = [&](const point &p) {
      double s2 = 0;
      for (int a = 0; a < 3; a++) s2 += (p[a] - c[a]) * (p[a] - c[a]);
      return std::sqrt(s2);
    };
    // The centre is equally far from all points of the subset, so the distance to the first one is
    // the radius.
    const double r = dist(pts[s[0]]);
    // The slack keeps rounding from rejecting the subset's own points, which lie on the surface.
    // The absolute part is what remains when r is 0, as for identical points.
    for (const point &p : pts)
      if (dist(p) > r * (1 + 1e-9) + 1e-12) return;
    best = std::min(best, r);
  };
  // Rising indices visit each subset once.
  for (int a = 0; a < n; a++) {
    consider({a});
    for (int b = a + 1; b < n; b++) {
      consider({a, b});
      for (int c = b + 1; c < n; c++) {
        consider({a, b, c});
        for (int d = c + 1; d < n; d++) consider({a, b, c, d});
      }
    }
  }
  return best;
}

TEST(BoundingBox, SingleVertexAndItsMessages) {
  Polyx m = cloud({point(1, 2, 3)});
  EXPECT_EQ(stderr_of([&] { m.ensure_bounding_box(); }),
            "Computing bounding box... Done.\n  x = 1 .. 1, y = 2 .. 2, z = 3 .. 3\n");
  EXPECT_TRUE(m.bounding_box.valid);
  EXPECT_EQ(m.bounding_box.min, point(1, 2, 3));
  EXPECT_EQ(m.bounding_box.max, point(1, 2, 3));
  // The box is already valid, so a second call must not compute or print again.
  EXPECT_EQ(stderr_of([&] { m.ensure_bounding_box(); }), "");
}

// The six extremes are spread over all three points: the minimum takes x from the second, y from
// the third and z from the first, so no single vertex can stand in for a corner.
TEST(BoundingBox, SpansEveryCoordinate) {
  Polyx m = cloud({point(0, 5, -1), point(-2, 1, 4), point(3, -6, 0)});
  stderr_of([&] { m.ensure_bounding_box(); });
  EXPECT_EQ(m.bounding_box.min, point(-2, -6, -1));
  EXPECT_EQ(m.bounding_box.max, point(3, 5, 4));
}

TEST(BoundingVolumes, EmptyMeshStaysInvalidAndSilent) {
  Polyx m;
  EXPECT_EQ(stderr_of([&] {
              m.ensure_bounding_box();
              m.ensure_bounding_sphere();
            }),
            "");
  EXPECT_FALSE(m.bounding_box.valid);
  EXPECT_FALSE(m.bounding_sphere.valid);
}

TEST(BoundingSphere, SingleVertexAndItsMessages) {
  Polyx m = cloud({point(1, 2, 3)});
  EXPECT_EQ(stderr_of([&] { m.ensure_bounding_sphere(); }),
            "Computing bounding sphere... Done.\n  center = (1, 2, 3), radius = 0\n");
  EXPECT_TRUE(m.bounding_sphere.valid);
  EXPECT_EQ(m.bounding_sphere.center, point(1, 2, 3));
  EXPECT_EQ(m.bounding_sphere.radius, 0.0f);
  EXPECT_EQ(stderr_of([&] { m.ensure_bounding_sphere(); }), "");
}

// All four corners are equally far from a centre inside the solid, so no smaller ball can hold
// them.
TEST(BoundingSphere, RegularTetrahedronGivesItsCircumsphere) {
  Polyx m = shapes::tetrahedron();
  stderr_of([&] { m.ensure_bounding_sphere(); });
  EXPECT_NEAR(m.bounding_sphere.radius, 1.0f, 1e-6);
  EXPECT_NEAR(len(m.bounding_sphere.center), 0.0f, 1e-6);
}

// `name` becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct KnownBall {
  const char *name;
  std::vector<point> pts;
  point center;
  float radius;
};

// u and v must be perpendicular unit vectors, or the points leave the circle of radius r around c.
// An odd n has no two opposite points, so no pair alone can fix the ball.
std::vector<point> polygon(int n, float r, point c, vec u, vec v) {
  std::vector<point> pts;
  for (int i = 0; i < n; i++) {
    const double t = 2 * kPi * i / n;
    pts.push_back(c + u * (float)(r * std::cos(t)) + v * (float)(r * std::sin(t)));
  }
  return pts;
}

// Dependent and co-spherical point sets, where rounding decides whether a
// point counts as outside: each has a known smallest ball.
std::vector<KnownBall> degenerate_sets() {
  std::vector<KnownBall> sets;
  sets.push_back({"identical", std::vector<point>(6, point(1, -2, 3)), point(1, -2, 3), 0});
  std::vector<point> line;
  for (int i = 0; i <= 10; i++)
    line.push_back(point(5, 1, -1) + vec(1, 2, 3) * (float)(i % 2 ? 10 - i : i));
  sets.push_back({"collinear", line, point(5, 1, -1) + vec(5, 10, 15), 5 * std::sqrt(14.0f)});
  std::vector<point> rect = shapes::grid(4, 3, 2.0f).vertices;
  for (point &p : rect) p += point(100, 50, 7);
  sets.push_back({"coplanar_grid", rect, point(104, 53, 7), 5});
  sets.push_back({"polygon_11", polygon(11, 3, point(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)),
                  point(0, 0, 0), 3});
  const vec u = normalized(vec(1, 2, 2)), w = normalized(cross(u, vec(0, 0, 1)));
  sets.push_back({"tilted_polygon_13", polygon(13, 2, point(-4, 1, 9), u, w), point(-4, 1, 9), 2});
  std::vector<point> square_dups;
  for (int k = 0; k < 3; k++)
    for (const point &p : polygon(4, 1, point(0, 0, 0), vec(1, 0, 0), vec(0, 0, 1)))
      square_dups.push_back(p);
  sets.push_back({"repeated_square", square_dups, point(0, 0, 0), 1});
  sets.push_back(
      {"tessellated_sphere", shapes::sphere(1.5f, 17, 23).vertices, point(0, 0, 0), 1.5f});
  return sets;
}

class DegenerateSphere : public testing::TestWithParam<KnownBall> {};

TEST_P(DegenerateSphere, IsTheSmallestBall) {
  const KnownBall &k = GetParam();
  const Polyx::BSphere s = sphere_of(k.pts);
  // A NaN has to stop the test here: std::max in overshoot keeps its old value when compared with
  // NaN, so the last check would pass.
  ASSERT_FALSE(std::isnan(s.radius));
  // Grows with the coordinates, as float spacing does: about 2.5e-4 for the grid around (104, 53,
  // 7), but 4e-6 for the unit square at the origin.
  const float tol = 2e-6f * (1 + len(k.center) + k.radius);
  EXPECT_NEAR(s.radius, k.radius, tol);
  EXPECT_NEAR(dist(s.center, k.center), 0.0f, tol);
  EXPECT_LE(overshoot(s, k.pts), tol);
}

INSTANTIATE_TEST_SUITE_P(Sets, DegenerateSphere, testing::ValuesIn(degenerate_sets()),
                         [](const testing::TestParamInfo<KnownBall> &i) { return i.param.name; });

TEST(BoundingSphere, MatchesBruteForceOnSmallRandomSets) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int trial = 0; trial < 400; trial++) {
    // Sizes run from 1 to 8, 50 trials each. Since 4 divides 8, the planar sets below have 1 or 5
    // points and the thin ones 2 or 6, while the offset's period of 3 brings each size both near
    // and far.
    const int n = 1 + trial % 8;
    // Some sets sit far from the origin, some are flattened or planar.
    const point offset = trial % 3 == 0 ? point(300, -200, 50) : point(0, 0, 0);
    const float zscale = trial % 4 == 0 ? 0.0f : (trial % 4 == 1 ? 0.01f : 1.0f);
    std::vector<point> pts;
    for (int i = 0; i < n; i++) pts.push_back(offset + point(u(rng), u(rng), zscale * u(rng)));
    const Polyx::BSphere s = sphere_of(pts);
    const double best = brute_force_radius(pts);
    // The second term covers rounding far from the origin, about 3.7e-4 at the offset, and single
    // points, whose best radius is 0.
    const double tol = 1e-5 * best + 1e-6 * (1 + len(offset));
    SCOPED_TRACE("trial " + std::to_string(trial));
    EXPECT_LE(overshoot(s, pts), tol);
    EXPECT_NEAR(s.radius, best, tol);
  }
}

// Points on a sphere with both poles: no smaller ball holds two antipodes.
TEST(BoundingSphere, PointsOnASphereWithItsPolesGiveThatSphere) {
  std::mt19937 rng(7);
  std::normal_distribution<float> g;
  for (int n : {10, 1000, 100000}) {
    std::vector<point> pts = {point(2, 3, 6), point(2, 3, -2)};
    while ((int)pts.size() < n)
      pts.push_back(point(2, 3, 2) + normalized(vec(g(rng), g(rng), g(rng))) * 4.0f);
    const Polyx::BSphere s = sphere_of(pts);
    SCOPED_TRACE("n = " + std::to_string(n));
    EXPECT_NEAR(s.radius, 4.0f, 1e-5);
    EXPECT_NEAR(dist(s.center, point(2, 3, 2)), 0.0f, 1e-5);
    EXPECT_LE(overshoot(s, pts), 1e-5);
  }
}

// A cloud large enough to be scanned in pieces on several threads, with
// far points at its start, in its middle and at its end: each must be held,
// whichever piece it is in, and the two farthest apart span the ball.
TEST(BoundingSphere, FarPointsInAnyPieceOfALargeCloudAreHeld) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1, 1);
  const int n = 500000;
  const struct {
    int a, b;  // indices of the two far points
  } cases[] = {{0, 1}, {3, n - 1}, {n / 2, n / 2 + 70000}, {n - 2, n - 1}};
  std::vector<point> base;
  for (int i = 0; i < n; i++) base.push_back(point(u(rng), u(rng), u(rng)));
  for (const auto &c : cases) {
    SCOPED_TRACE("far points at " + std::to_string(c.a) + " and " + std::to_string(c.b));
    // A fresh copy removes the far points of the previous case. The other points stay within 2.5
    // of (0, 1, 0), so they cannot affect the ball of radius 20.
    std::vector<point> pts = base;
    pts[c.a] = point(20, 1, 0);
    pts[c.b] = point(-20, 1, 0);
    const Polyx::BSphere s = sphere_of(pts);
    EXPECT_LE(overshoot(s, pts), 1e-5);
    EXPECT_NEAR(s.radius, 20.0f, 1e-5);
    EXPECT_NEAR(dist(s.center, point(0, 1, 0)), 0.0f, 1e-5);
  }
}

// Largest squared distance, in double, from the stored centre to a point.
double farthest2(const Polyx::BSphere &s, const std::vector<point> &pts) {
  double worst = 0;
  for (const point &p : pts) {
    const double dx = double(p.x) - s.center.x, dy = double(p.y) - s.center.y,
                 dz = double(p.z) - s.center.z;
    worst = std::max(worst, dx * dx + dy * dy + dz * dz);
  }
  return worst;
}

// The stored radius holds every point, measured in double from the stored
// centre, and one float less would leave one out: rounding the radius to
// the nearest float, or the centre's rounding, leaves points just outside.
TEST(BoundingSphere, RadiusIsTheSmallestFloatHoldingEveryPoint) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1, 1);
  struct Case {
    const char *name;
    std::vector<point> pts;
  };
  std::vector<Case> cases = {
      {"tessellated_sphere", shapes::sphere(1.5f, 17, 23).vertices},
      {"bunny_sized_offset_cloud", {}},
      {"far_from_origin", {}},
      {"polygon_11", polygon(11, 3, point(0.1f, 0.2f, 0.3f), vec(1, 0, 0), vec(0, 1, 0))},
      {"cloud_scanned_in_pieces", {}},
  };
  for (int i = 0; i < 2000; i++) cases[1].pts.push_back(point(u(rng), u(rng) + 0.3f, u(rng)));
  for (int i = 0; i < 2000; i++)
    cases[2].pts.push_back(point(1000.3f + u(rng), -77.7f + u(rng), 3.1f + u(rng)));
  for (int i = 0; i < 200000; i++)
    cases[4].pts.push_back(point(-5.3f + u(rng), 0.7f + u(rng), 12.9f + u(rng)));
  for (int trial = 0; trial < 200; trial++) {
    std::vector<point> pts;
    for (int i = 0; i < 3 + trial % 6; i++)
      pts.push_back(point(0.37f, -1.1f, 2.9f) + point(u(rng), u(rng), u(rng)));
    cases.push_back({"small_random_sets", pts});
  }
  int outside_one_float_less = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Polyx::BSphere s = sphere_of(c.pts);
    const double far2 = farthest2(s, c.pts);
    const double r = s.radius;
    EXPECT_LE(far2, r * r);
    const double less = std::nextafter(s.radius, 0.0f);
    if (far2 > less * less) outside_one_float_less++;
  }
  EXPECT_EQ(outside_one_float_less, (int)cases.size());
}

TEST(BoundingSphere, NonFinitePositionsAreLeftOut) {
  Polyx m = shapes::tetrahedron();
  Polyx::BSphere clean;
  {
    // The reference comes from a copy so that m has no sphere yet; with a valid one, the later
    // call would not look at the added vertices.
    Polyx copy = m;
    copy.ensure_bounding_sphere();
    clean = copy.bounding_sphere;
  }
  m.vertices.push_back(point(INFINITY, 0, 0));
  m.vertices.push_back(point(0, NAN, 0));
  testing::internal::CaptureStderr();
  m.ensure_bounding_sphere();
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(m.bounding_sphere.radius, clean.radius, 1e-6f);
  EXPECT_NEAR(dist(m.bounding_sphere.center, clean.center), 0.0f, 1e-6f);
}

TEST(FeatureSize, NoFacesGivesZero) {
  Polyx m = cloud({point(0, 0, 0), point(1, 0, 0), point(0, 1, 0)});
  EXPECT_EQ(m.feature_size(), 0.0f);
}

// The 5-12-13 triangle: the median edge is 12 where a mean would give 10.
TEST(FeatureSize, OneFaceIsSampledOnce) {
  Polyx m = cloud({point(0, 0, 0), point(12, 0, 0), point(0, 5, 0)});
  m.faces = {Face(0, 1, 2)};
  EXPECT_FLOAT_EQ(m.feature_size(), 12.0f);
}

// Two faces give one sample: the median of one face's three edges, never
// the median of all six (which would be 5).
TEST(FeatureSize, TwoFacesSampleThreeEdges) {
  Polyx m = cloud({point(0, 0, 0), point(4, 0, 0), point(0, 3, 0), point(10, 0, 0), point(22, 0, 0),
                   point(10, 5, 0)});
  m.faces = {Face(0, 1, 2), Face(3, 4, 5)};
  for (int call = 0; call < 4; call++) {
    const float fs = m.feature_size();
    EXPECT_TRUE(fs == 4.0f || fs == 12.0f) << fs;
  }
}

// The samples start from the seed in every call: what was sampled before,
// of this mesh or another, changes nothing, while another seed picks other
// edges.
TEST(FeatureSize, DependsOnTheMeshAndTheSeedAlone) {
  const Polyx sphere = shapes::sphere(1.0f, 30, 17);
  const float alone = sphere.feature_size();
  const Polyx other = shapes::torus(2.0f, 0.5f, 30, 9);
  for (int call = 0; call < 5; call++) other.feature_size();
  for (int call = 0; call < 5; call++) EXPECT_EQ(sphere.feature_size(), alone);
  EXPECT_EQ(Polyx(sphere).feature_size(), alone);
  std::vector<float> seeded;
  for (int calls = 1; calls <= 5; calls++)
    seeded.push_back(sphere.feature_size(sphere.feature_size_seed(calls)));
  EXPECT_NE(std::count(seeded.begin(), seeded.end(), alone), 5);
}

// The seed after k calls is the generator stepped k times per call's
// samples: min(F / 2, 333), at least 1.
TEST(FeatureSize, SeedAfterCallsStepsTheGeneratorOnePerSample) {
  const struct { int faces, samples; } cases[] = {{1, 1}, {2, 1}, {7, 3}, {666, 333}, {2000, 333}};
  for (const auto &c : cases) {
    Polyx m = cloud({point(0, 0, 0), point(1, 0, 0), point(0, 1, 0)});
    m.faces.assign(c.faces, Face(0, 1, 2));
    EXPECT_EQ(m.feature_size_seed(0), 0u);
    for (int calls : {1, 3}) {
      uint32_t state = 0;
      for (int i = 0; i < calls * c.samples; i++) state = state * 1664525u + 1013904223u;
      EXPECT_EQ(m.feature_size_seed(calls), state) << c.faces << " faces, " << calls;
    }
  }
}

// A unit square cut along its diagonal gives faces with edges 1, 1 and sqrt(2). Two thirds of the
// edges in any sample of whole faces are then 1, and so is the median, whichever faces are drawn.
TEST(FeatureSize, UnitGridHasMedianEdgeOne) {
  for (int n : {1, 3, 40}) {
    Polyx m = shapes::grid(n, n);
    EXPECT_FLOAT_EQ(m.feature_size(), 1.0f) << n;
  }
}

}  // namespace
