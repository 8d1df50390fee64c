#include "lines/ridges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "lines/view_fields.h"
#include "tests/support/compare.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;
using namespace orvex;

namespace {

constexpr float kPi = 3.14159265f;

// shapes::sphere stretched to semi-axes (ax, ay, az), with everything the
// ridges read.
Polyx ellipsoid(float ax, float ay, float az, int rings, int segments, bool inward = false) {
  Polyx m = shapes::sphere(1.0f, rings, segments, inward);
  for (point &p : m.vertices) p = point(p.x * ax, p.y * ay, p.z * az);
  m.ensure_strips();
  m.ensure_curv_derivs();
  return m;
}

// A mesh with its view fields for `viewpos`.
struct Scene {
  Polyx mesh;
  DrawOptions opts;
  View view;
  LineScratch scratch;
  ViewFields fields;
  LineBuffer out;

  Scene(Polyx m, const point &viewpos) : mesh(std::move(m)) {
    view.viewpos = viewpos;
    view.feature_scale = 1.0f;
    compute_view_fields(mesh, opts, view, fields);
  }
  LineContext ctx() {
    return LineContext{mesh, opts, view, fields, scratch, Color(0.2f, 0.4f, 0.6f)};
  }
};

// One equilateral triangle in z = 0 facing +z, strip (0, 1, 2), with k1 and
// the ridge growth direction dir1 * C0 set per corner.
struct Triangle {
  Polyx mesh;
  DrawOptions opts;
  View view;
  LineScratch scratch;
  ViewFields fields;
  LineBuffer out;

  Triangle() {
    mesh.vertices = {point(0, 0, 0), point(1, 0, 0), point(0.5f, std::sqrt(3.0f) / 2, 0)};
    mesh.strips = {3, 0, 1, 2};
    mesh.normals.assign(3, vec(0, 0, 1));
    mesh.dir1.assign(3, vec(1, 0, 0));
    mesh.dir2.assign(3, vec(0, 1, 0));
    mesh.k1 = {1, 1, 1};
    mesh.k2 = {0, 0, 0};
    mesh.curv_deriv.assign(3, {0, 0, 0, 0});
    fields.view_cos.assign(3, 1.0f);
    view.viewpos = point(0.5f, 0.3f, 10);
    view.feature_scale = 1.0f;
    opts.fade_lines = 0;
  }
  point centroid() const { return (mesh.vertices[0] + mesh.vertices[1] + mesh.vertices[2]) / 3.0f; }
  // Growth of k1 along `dir` (unit) with rate |rate|: dir1 = dir, C0 = rate.
  void set_growth(int i, const vec &dir, float rate) {
    mesh.dir1[i] = dir;
    mesh.dir2[i] = cross(mesh.normals[i], dir);
    mesh.curv_deriv[i][0] = rate;
  }
  LineContext ctx() { return LineContext{mesh, opts, view, fields, scratch, Color(0, 0, 0)}; }
};

TEST(Ridges, EllipsoidRidgesLieOnItsPrincipalPlanes) {
  // Semi-axes 3, 2, 1: the ridges are arcs of the principal ellipses. Every
  // end point within 0.01 (a tenth of a typical edge) of one of the planes
  // x = 0, y = 0, z = 0. Without trim the minima of k1 come too.
  Scene s(ellipsoid(3, 2, 1, 60, 120), point(10, 7, 5));
  s.opts.rv_thresh = 0.3f;
  LineContext ctx = s.ctx();
  ridge_lines(ctx, s.out, LineBatch(), true, true);
  ASSERT_EQ(s.out.batches.size(), 1u);
  ASSERT_GT(s.out.vertices.size(), 200u);
  for (const LineVertex &v : s.out.vertices) {
    const float d = std::min({std::fabs(v.p.x), std::fabs(v.p.y), std::fabs(v.p.z)});
    ASSERT_LT(d, 0.01f) << v.p.x << " " << v.p.y << " " << v.p.z;
  }
  const size_t trimmed = s.out.vertices.size();
  s.opts.trim_rv = 0;
  s.out.clear();
  ridge_lines(ctx, s.out, LineBatch(), true, true);
  EXPECT_GT(s.out.vertices.size(), trimmed);
}

TEST(Ridges, NoRidgesWhereK1IsNegativeNoValleysWhereItIsPositive) {
  // The ellipsoid has k1 > 0 everywhere; turned inside out, k1 < 0.
  struct Case {
    bool inward, ridges;
  };
  for (const Case &c : {Case{false, false}, Case{true, true}}) {
    Scene s(ellipsoid(3, 2, 1, 30, 60, c.inward), point(10, 7, 5));
    s.opts.rv_thresh = 0.0f;
    LineContext ctx = s.ctx();
    ridge_lines(ctx, s.out, LineBatch(), c.ridges, true);
    EXPECT_TRUE(s.out.vertices.empty()) << c.inward;
    // The other kind is there, so the mesh was not simply empty of lines.
    ridge_lines(ctx, s.out, LineBatch(), !c.ridges, true);
    EXPECT_FALSE(s.out.vertices.empty()) << c.inward;
  }
}

TEST(Ridges, ThreeCrossingsMeetAtTheCentroidAndMinimaAreTrimmed) {
  // Growth directions at 120 degrees from each other, all towards the
  // centroid (a maximum there) or all away from it (a minimum), with equal
  // rates: three segments from the edge midpoints b-c, c-a, a-b to the
  // centroid, unless trimmed as a minimum.
  struct Case {
    bool towards, trim;
    size_t points;
  };
  for (const Case &c : {Case{true, true, 6}, Case{false, true, 0}, Case{false, false, 6}}) {
    Triangle t;
    const point g = t.centroid();
    for (int i = 0; i < 3; i++) {
      const vec dir = normalized(g - t.mesh.vertices[i]);
      // At b dir1 and C0 both flipped: the same growth direction.
      const float sign = i == 1 ? -1.0f : 1.0f;
      t.set_growth(i, (c.towards ? sign : -sign) * dir, 2.0f * sign);
    }
    LineContext ctx = t.ctx();
    ridge_segment(ctx, t.out, 0, 1, 2, true, true, 0.5f, c.trim);
    ASSERT_EQ(t.out.vertices.size(), c.points) << c.towards << c.trim;
    const std::vector<point> &x = t.mesh.vertices;
    const point mids[3] = {(x[1] + x[2]) / 2.0f, (x[2] + x[0]) / 2.0f, (x[0] + x[1]) / 2.0f};
    for (size_t k = 0; k < c.points / 2; k++) {
      compare::expect_near(t.out.vertices[2 * k].p, mids[k], 1e-6f);
      compare::expect_near(t.out.vertices[2 * k + 1].p, g, 1e-6f);
    }
  }
}

TEST(Ridges, CutAndFadedByTheMagnitudeOfK1) {
  // k1 = 1, 2, 3 at a, b, c; the three centroid segments with threshold h
  // have magnitudes (kb + kc) / 2, (kc + ka) / 2, (ka + kb) / 2 at the edge
  // ends and 2 at the centroid; faded alpha (m - h) / (m - h + h).
  const float h = 1.2f;
  Triangle t;
  t.mesh.k1 = {1, 2, 3};
  t.opts.fade_lines = 1;
  for (int i = 0; i < 3; i++) t.set_growth(i, normalized(t.centroid() - t.mesh.vertices[i]), 1);
  LineContext ctx = t.ctx();
  ridge_segment(ctx, t.out, 0, 1, 2, true, true, h, true);
  ASSERT_EQ(t.out.vertices.size(), 6u);
  const float edge_m[3] = {2.5f, 2.0f, 1.5f};
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(t.out.vertices[2 * k].rgba[3], (edge_m[k] - h) / edge_m[k], 1e-6f) << k;
    EXPECT_NEAR(t.out.vertices[2 * k + 1].rgba[3], (2.0f - h) / 2.0f, 1e-6f) << k;
  }
  // Above every magnitude nothing is left; culled when facing away.
  for (const bool above : {true, false}) {
    Triangle u = t;
    u.out.clear();
    if (!above) u.fields.view_cos.assign(3, -0.5f);
    LineContext c = u.ctx();
    ridge_segment(c, u.out, 0, 1, 2, true, true, above ? 3.1f : h, true);
    EXPECT_TRUE(u.out.vertices.empty()) << above;
  }
}

TEST(PrincipalHighlights, RidgeAndValleyKindsAgreeWithoutTrim) {
  // Torus R = 1, r = 0.3: k1 = 1 / r > 0 everywhere, so with trim the V kind
  // draws nothing and R draws what both draw without trim.
  Polyx m = shapes::torus(1.0f, 0.3f, 120, 60);
  m.ensure_strips();
  m.ensure_curv_derivs();
  Scene s(std::move(m), point(3, 1, 2));
  s.opts.ph_thresh = 0.04f;
  auto draw = [&](bool r, bool v, bool trim) {
    s.opts.trim_ph = trim;
    s.out.clear();
    LineContext ctx = s.ctx();
    principal_highlights(ctx, s.out, LineBatch(), r, v, false);
    EXPECT_EQ(s.out.batches.size(), 1u);
    return s.out.vertices;
  };
  const std::vector<LineVertex> r = draw(true, false, false);
  ASSERT_GT(r.size(), 20u);
  EXPECT_TRUE(compare::same_bits(r, draw(false, true, false)));
  EXPECT_TRUE(compare::same_bits(r, draw(true, false, true)));
  EXPECT_TRUE(draw(false, true, true).empty());
  // Both kinds in one batch, R first.
  std::vector<LineVertex> both = r;
  both.insert(both.end(), r.begin(), r.end());
  EXPECT_TRUE(compare::same_bits(both, draw(true, true, false)));
}

TEST(PrincipalHighlights, DirectionsMoreThan45DegreesApartCarryNone) {
  // dir1 = x at a and b; at c turned by theta in the face plane. The view
  // from above (0.3, 0.3) makes w . dir1 change sign across the triangle.
  // k1 is largest at a, so a's direction is the reference; a direction
  // pointing the other way (180 + theta) counts as theta.
  struct Case {
    float degrees;
    bool drawn;
  };
  for (const Case &c : {Case{0, true}, Case{40, true}, Case{-44, true}, Case{220, true},
                        Case{50, false}, Case{-46, false}, Case{130, false}}) {
    Triangle t;
    t.mesh.vertices = {point(0, 0, 0), point(1, 0, 0), point(0, 1, 0)};
    t.mesh.k1 = {3, 2, 2};
    t.view.viewpos = point(0.3f, 0.3f, 5);
    const float th = c.degrees * kPi / 180;
    t.mesh.dir1[2] = vec(std::cos(th), std::sin(th), 0);
    LineContext ctx = t.ctx();
    highlight_segment(ctx, t.out, 0, 1, 2, true, true, 0.01f, true);
    EXPECT_EQ(t.out.vertices.size(), c.drawn ? 2u : 0u) << c.degrees;
  }
}

TEST(RidgeWalks, ParallelWalkEqualsSerialSteps) {
  // Over 32768 triangles so the walk splits; 7 threads for uneven blocks.
  Scene s(ellipsoid(3, 2, 1, 150, 200), point(10, 7, 5));
  s.opts.fade_lines = 1;
  s.opts.trim_ph = 0;
  const float rv = s.opts.rv_thresh, ph = s.opts.ph_thresh;
  struct Kind {
    int which;  // 0 ridges, 2 principal highlights (valleys: none on an ellipsoid)
    bool hidden;
  };
  const thread_count::Scoped seven(7);
  for (const Kind &k : {Kind{0, false}, Kind{0, true}, Kind{2, false}, Kind{2, true}}) {
    LineContext ctx = s.ctx();
    LineBuffer walked, serial;
    if (k.which < 2) {
      ridge_lines(ctx, walked, LineBatch(), k.which == 0, k.hidden);
    } else {
      principal_highlights(ctx, walked, LineBatch(), true, false, k.hidden);
    }
    serial.begin(LineBatch());
    const std::vector<int> &st = s.mesh.strips;
    for (size_t i = 0; i < st.size(); i += st[i] + 1) {
      for (int j = 0; j + 2 < st[i]; j++) {
        const int a = st[i + 1 + j], b = st[i + 2 + j], c = st[i + 3 + j];
        if (k.which < 2) {
          ridge_segment(ctx, serial, a, b, c, k.which == 0, !k.hidden, rv, true);
        } else {
          highlight_segment(ctx, serial, a, b, c, true, !k.hidden, ph, false);
        }
      }
    }
    serial.end();
    EXPECT_FALSE(walked.vertices.empty()) << k.which << k.hidden;
    EXPECT_TRUE(compare::same_bits(walked.vertices, serial.vertices)) << k.which << k.hidden;
  }
}

}  // namespace
