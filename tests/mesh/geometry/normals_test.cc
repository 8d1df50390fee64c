/*
 * Checks the normals and the corner and point areas that a Polyx computes on demand from its
 * faces. Small meshes are built from shapes or by hand, run through the ensure calls, and compared
 * with values worked out independently from plain geometry. The ensure calls write progress text
 * to stderr, so the tests run them under a capture that either discards the text or uses it as
 * evidence that work was done. The ensure calls keep results already present, so a test that wants
 * a fresh computation starts from an uncomputed mesh or empties the array first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;

namespace {

// Runs the callback with stderr redirected and returns what it wrote. GoogleTest allows one stderr
// capture at a time, so the callback must not call stderr_of or compute_quietly itself.
std::string stderr_of(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

void compute_quietly(Polyx &m) {
  stderr_of([&] {
    m.ensure_normals();
    m.ensure_point_areas();
  });
}

// Voronoi area of each corner of an acute triangle: at corner P with
// neighbours Q, R, (|PQ|^2 cot R + |PR|^2 cot Q) / 8.
vec acute_corner_areas(const point &p0, const point &p1, const point &p2) {
  const point p[3] = {p0, p1, p2};
  // Cotangent of the angle at corner k, as dot over cross length: the common factor |a||b|
  // cancels, leaving cos / sin. A triangle without area would divide by zero.
  auto cot = [&](int k) {
    const vec a = p[(k + 1) % 3] - p[k], b = p[(k + 2) % 3] - p[k];
    return dot(a, b) / len(cross(a, b));
  };
  vec out;
  for (int k = 0; k < 3; k++) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    // Each edge is paired with the angle opposite to it, hence cot(j) for the edge to i. With unit
    // equilateral sides, cot 60° is about 0.577, so a corner gets 2 * 0.577 / 8 = 0.144, a third
    // of the area 0.433.
    out[k] = (dist2(p[k], p[i]) * cot(j) + dist2(p[k], p[j]) * cot(i)) / 8;
  }
  return out;
}

double face_area(const Polyx &m, const Face &f) {
  return 0.5 * len(cross(m.vertices[f[1]] - m.vertices[f[0]], m.vertices[f[2]] - m.vertices[f[0]]));
}

// ---- normals

TEST(Normals, RegularTetrahedronPointsAwayFromTheCentre) {
  Polyx m = shapes::tetrahedron();
  compute_quietly(m);
  ASSERT_EQ(m.normals.size(), 4u);
  for (int i = 0; i < 4; i++) {
    // By symmetry the normal at a corner lies along its radius. Using the position as the
    // direction relies on the tetrahedron being centred on the origin.
    const vec expected = normalized(m.vertices[i]);
    for (int a = 0; a < 3; a++) EXPECT_NEAR(m.normals[i][a], expected[a], 1e-6) << i;
  }
}

TEST(Normals, SphereNormalsAreRadialAndFollowTheOrientation) {
  struct Case {
    bool inward;
    float sign;
  };
  for (const Case &c : {Case{false, 1.0f}, Case{true, -1.0f}}) {
    SCOPED_TRACE(c.inward ? "inward" : "outward");
    Polyx m = shapes::sphere(2.0f, 24, 32, c.inward);
    compute_quietly(m);
    float worst = 1.0f;
    for (size_t i = 0; i < m.vertices.size(); i++) {
      EXPECT_NEAR(len(m.normals[i]), 1.0f, 1e-6);
      // The sign turns the cosine positive for the inward sphere too, so one bound serves both
      // cases. Keeping the minimum lets a single bad vertex fail the test; 0.999 allows about 2.6
      // degrees.
      worst = std::min(worst, c.sign * dot(m.normals[i], normalized(m.vertices[i])));
    }
    EXPECT_GT(worst, 0.999f);
  }
}

TEST(Normals, VerticesWithoutADirectionFallBackToXAxis) {
  // An unused vertex keeps a zero sum. A face with a zero-length edge adds
  // nothing: vertex 1 takes its normal from its sound face alone, and
  // vertex 3, whose only face it is, falls back.
  Polyx unused = shapes::triangle();
  unused.vertices.push_back(point(5, 5, 5));
  Polyx degenerate = shapes::two_triangles();
  // Gives the second face two corners at the same position, so it has a zero-length edge and no
  // area.
  degenerate.vertices[3] = degenerate.vertices[1];

  compute_quietly(unused);
  EXPECT_EQ(unused.normals[3], vec(1, 0, 0));
  EXPECT_EQ(unused.point_areas[3], 0.0f);
  for (int i = 0; i < 3; i++) EXPECT_EQ(unused.normals[i], vec(0, 0, 1)) << i;

  compute_quietly(degenerate);
  EXPECT_EQ(degenerate.normals[3], vec(1, 0, 0));
  for (int i = 0; i < 3; i++) EXPECT_EQ(degenerate.normals[i], vec(0, 0, 1)) << i;
  EXPECT_EQ(degenerate.corner_areas[1], vec(0, 0, 0));
  EXPECT_EQ(degenerate.point_areas[3], 0.0f);
  for (int i = 0; i < 3; i++) EXPECT_EQ(degenerate.point_areas[i], unused.point_areas[i]) << i;
}

TEST(Normals, NormalsAlreadyPresentAreKept) {
  Polyx m = shapes::tetrahedron();
  // Neither unit length nor a plausible direction, so recomputing or merely renormalising these
  // would show.
  m.normals.assign(4, vec(0, 2, 0));
  EXPECT_EQ(stderr_of([&] { m.ensure_normals(); }), "");
  EXPECT_EQ(m.normals, std::vector<vec>(4, vec(0, 2, 0)));
}

// ---- corner and point areas

TEST(PointAreas, CornerAreasOfSingleTriangles) {
  const float h = std::sqrt(3.0f) / 2;
  const float third = h / 6;  // area sqrt(3)/4, a third each
  // Obtuse corner O with acute corners X, Y: an acute corner keeps
  // (edge to O)^2 / 8 * tan(its angle), here 4.25 / 8 * 0.25.
  const point a0(0, 0, 0), a1(2, 0, 0), a2(0.8f, 1.5f, 0);
  const point o(0, 0.5f, 0), x(-2, 0, 0), y(2, 0, 0);
  // The squared edge from O is 2^2 + 0.5^2 = 4.25 and the tangent at X is 0.5 / 2 = 0.25, giving
  // 0.1328 per acute corner. The whole area is 4 * 0.5 / 2 = 1, so the obtuse corner takes the
  // remaining 0.7344.
  const float acute = 4.25f / 8 * 0.25f, wide = 1.0f - 2 * acute;
  struct Case {
    const char *name;
    point p0, p1, p2;
    vec expected;
  };
  // The same obtuse triangle appears three times with its corners rotated, so that the wide angle
  // falls on each index in turn while the winding stays the same.
  const std::vector<Case> cases = {
      {"right angle at corner 0", point(0, 0, 0), point(1, 0, 0), point(0, 1, 0),
       vec(0.25f, 0.125f, 0.125f)},
      {"equilateral", point(0, 0, 0), point(1, 0, 0), point(0.5f, h, 0), vec(third, third, third)},
      {"obtuse at corner 0", o, x, y, vec(wide, acute, acute)},
      {"obtuse at corner 1", y, o, x, vec(acute, wide, acute)},
      {"obtuse at corner 2", x, y, o, vec(acute, acute, wide)},
      {"acute, unequal", a0, a1, a2, acute_corner_areas(a0, a1, a2)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Polyx m;
    m.vertices = {c.p0, c.p1, c.p2};
    m.faces = {Face(0, 1, 2)};
    stderr_of([&] { m.ensure_point_areas(); });
    ASSERT_EQ(m.corner_areas.size(), 1u);
    const vec got = m.corner_areas[0];
    EXPECT_NEAR(got[0] + got[1] + got[2], face_area(m, m.faces[0]), 1e-6);
    for (int k = 0; k < 3; k++) {
      // With one face, a vertex's area is exactly its corner's, so no tolerance is needed.
      EXPECT_EQ(m.point_areas[k], got[k]);
      EXPECT_NEAR(got[k], c.expected[k], 1e-6) << k;
    }
  }
}

TEST(PointAreas, SumToTheTotalArea) {
  struct Case {
    const char *name;
    Polyx mesh;
  };
  std::vector<Case> cases;
  cases.push_back({"sphere", shapes::sphere(1.5f, 20, 28)});
  cases.push_back({"torus", shapes::torus(2.0f, 0.6f, 40, 24)});
  cases.push_back({"saddle", shapes::saddle(15, 1.0f)});
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Polyx &m = c.mesh;
    stderr_of([&] { m.ensure_point_areas(); });
    ASSERT_EQ(m.corner_areas.size(), m.faces.size());
    double total = 0, corners = 0, points = 0;
    for (size_t f = 0; f < m.faces.size(); f++) {
      const double a = face_area(m, m.faces[f]);
      const vec &ca = m.corner_areas[f];
      EXPECT_NEAR(ca[0] + ca[1] + ca[2], a, 1e-5 * a);
      total += a;
      corners += ca[0] + ca[1] + ca[2];
    }
    // Summed apart from the corners: a share lost or added to the wrong count on its way from
    // corner to vertex shows here even when the corner areas are right.
    for (float a : m.point_areas) points += a;
    EXPECT_NEAR(points, total, 1e-5 * total);
    EXPECT_NEAR(corners, total, 1e-5 * total);
  }
}

// ---- both operations

TEST(NormalsAndAreas, StripsOnlyMeshGetsItsFaces) {
  const std::vector<std::function<void(Polyx &)>> ops = {[](Polyx &m) { m.ensure_normals(); },
                                                         [](Polyx &m) { m.ensure_point_areas(); }};
  for (size_t op = 0; op < ops.size(); op++) {
    SCOPED_TRACE(op == 0 ? "normals" : "point areas");
    Polyx m;
    m.vertices = shapes::two_triangles().vertices;
    // The leading 4 is the strip's length, followed by its vertex indices; four indices make two
    // triangles. Winding alternates along a strip, so both normals point up only if every second
    // triangle is turned back.
    m.strips = {4, 3, 2, 1, 0};
    stderr_of([&] { ops[op](m); });
    EXPECT_EQ(m.faces.size(), 2u);
    if (op == 0) {
      for (const vec &n : m.normals) EXPECT_EQ(n, vec(0, 0, 1));
    } else {
      float sum = 0;
      for (float a : m.point_areas) sum += a;
      EXPECT_FLOAT_EQ(sum, 1.0f);
    }
  }
}

TEST(NormalsAndAreas, ComputeOnceAndAgainAfterEmptying) {
  struct Case {
    const char *message;
    std::function<void(Polyx &)> ensure, empty;
  };
  const std::vector<Case> cases = {
      {"Computing normals... Done.\n", [](Polyx &m) { m.ensure_normals(); },
       [](Polyx &m) { m.normals.clear(); }},
      {"Computing point areas... Done.\n", [](Polyx &m) { m.ensure_point_areas(); },
       [](Polyx &m) { m.point_areas.clear(); }},
  };
  set_verbose(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    Polyx m = shapes::octahedron();
    EXPECT_EQ(stderr_of([&] { c.ensure(m); }), c.message);
    // Silence means that the stored result was reused. Emptying the array is what makes the next
    // call compute, and print, again.
    EXPECT_EQ(stderr_of([&] { c.ensure(m); }), "");
    c.empty(m);
    EXPECT_EQ(stderr_of([&] { c.ensure(m); }), c.message);
  }
}

// The face loops split the faces among threads and must lose no update.
// Shuffled faces make most vertices shared between threads.
TEST(NormalsAndAreas, IndependentOfTheThreadCount) {
  Polyx ordered = shapes::torus(2.0f, 0.7f, 160, 90);
  Polyx shuffled = ordered;
  uint32_t x = 0;
  // Fisher-Yates shuffle from the end: x % (i + 1) picks a slot from 0 to i, possibly i itself.
  // The fixed seed and the wrap-around of uint32_t repeat the same order in every run.
  for (size_t i = shuffled.faces.size() - 1; i > 0; i--) {
    x = x * 1664525u + 1013904223u;
    std::swap(shuffled.faces[i], shuffled.faces[x % (i + 1)]);
  }
  for (Polyx *base : {&ordered, &shuffled}) {
    SCOPED_TRACE(base == &ordered ? "ordered" : "shuffled");
    // Copied before anything is computed. A copy that already held normals would keep them, and
    // the comparison would test nothing.
    Polyx serial = *base;
    thread_count::with(thread_count::kSerial, [&] { compute_quietly(serial); });
    for (int threads : thread_count::kParallel) {
      SCOPED_TRACE(threads);
      Polyx parallel = *base;
      thread_count::with(threads, [&] { compute_quietly(parallel); });
      for (size_t i = 0; i < serial.vertices.size(); i++) {
        // Sums over a vertex's faces may be added in another order when threads share the work,
        // which changes the rounding, so normals and point areas get a tolerance.
        ASSERT_LT(len(parallel.normals[i] - serial.normals[i]), 1e-6f) << i;
        ASSERT_NEAR(parallel.point_areas[i], serial.point_areas[i], 1e-6f * serial.point_areas[i])
            << i;
      }
      // A face's corner areas depend on that face alone, with no sum across faces, so they must
      // match exactly.
      EXPECT_EQ(parallel.corner_areas, serial.corner_areas);
    }
  }
}

}  // namespace
