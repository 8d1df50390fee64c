#include "lines/zero_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lines/view_fields.h"
#include "tests/support/compare.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;
using namespace orvex;

namespace {

struct Pt {
  point p;
  float alpha;
};

// The unit right triangle (0,0,0), (1,0,0), (0,1,0) as one strip.
Polyx one_triangle() {
  Polyx m = shapes::triangle();
  m.strips = {3, 0, 1, 2};
  return m;
}

// Runs draw_zero_lines into a fresh buffer with one batch.
LineBuffer zero_lines(Polyx &m, const DrawOptions &opts, const View &view, const ViewFields &fields,
                      const std::vector<float> &value, const std::vector<float> &num,
                      const std::vector<float> &den, bool cull, bool hermite, float fade,
                      bool use_test) {
  LineScratch scratch;
  LineContext ctx{m, opts, view, fields, scratch, Color(0.2f, 0.4f, 0.6f)};
  LineBuffer out;
  out.begin(LineBatch());
  draw_zero_lines(ctx, out, value, num, den, cull, hermite, fade, use_test);
  out.end();
  return out;
}

void expect_points(const LineBuffer &out, const std::vector<Pt> &want) {
  ASSERT_EQ(out.vertices.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(i);
    const LineVertex &v = out.vertices[i];
    EXPECT_NEAR(v.p.x, want[i].p.x, 1e-6f);
    EXPECT_NEAR(v.p.y, want[i].p.y, 1e-6f);
    EXPECT_NEAR(v.p.z, want[i].p.z, 1e-6f);
    EXPECT_NEAR(v.rgba[3], want[i].alpha, 1e-6f);
    EXPECT_EQ(v.rgba[0], 0.2f);
    EXPECT_EQ(v.rgba[1], 0.4f);
    EXPECT_EQ(v.rgba[2], 0.6f);
  }
}

struct ValueCase {
  const char *name;
  std::vector<float> value;
  std::vector<Pt> want;
};

TEST(ZeroLines, SegmentFromLoneCorner) {
  const point a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  const ValueCase cases[] = {
      {"zeros_and_positive", {0, 0, 1}, {}},
      {"all_positive", {1, 2, 3}, {}},
      {"all_negative", {-1, -2, -3}, {}},
      // From the zero corner b to the middle of the edge between the signs.
      {"negative_zero_positive", {-1, 0, 1}, {{b, 1}, {(a + c) * 0.5f, 1}}},
      {"lone_a", {1, -1, -3}, {{(a + b) * 0.5f, 1}, {a * 0.75f + c * 0.25f, 1}}},
      {"lone_b", {-1, 1, -1}, {{(b + c) * 0.5f, 1}, {(b + a) * 0.5f, 1}}},
      {"lone_c", {3, 1, -1}, {{c * 0.75f + a * 0.25f, 1}, {(c + b) * 0.5f, 1}}},
  };
  Polyx m = one_triangle();
  DrawOptions opts;
  View view;
  ViewFields fields;
  for (const ValueCase &k : cases) {
    SCOPED_TRACE(k.name);
    expect_points(zero_lines(m, opts, view, fields, k.value, {}, {}, false, false, 0, false),
                  k.want);
  }
}

TEST(ZeroLines, UntestedFadeGivesConstantAlpha) {
  Polyx m = one_triangle();
  DrawOptions opts;
  View view;
  ViewFields fields;
  const LineBuffer out =
      zero_lines(m, opts, view, fields, {-1, 1, 1}, {}, {}, false, false, 0.25f, false);
  expect_points(out, {{point(0.5f, 0, 0), 0.8f}, {point(0, 0.5f, 0), 0.8f}});
}

// Strips are length-prefixed and each triangle keeps the order of its
// strip entries, with no alternation of winding; short strips give nothing.
TEST(ZeroLines, WalksStripTrianglesInOrderWithoutAlternation) {
  Polyx m = shapes::two_triangles();
  m.strips = {2, 0, 1, 4, 0, 1, 2, 3};
  DrawOptions opts;
  View view;
  ViewFields fields;
  const LineBuffer out =
      zero_lines(m, opts, view, fields, {-1, 1, -1, 1}, {}, {}, false, false, 0, false);
  // Triangle (0, 1, 2) has lone corner 1, triangle (1, 2, 3) lone corner 2.
  expect_points(out, {{point(0.5f, 0.5f, 0), 1},
                      {point(0.5f, 0, 0), 1},
                      {point(0.5f, 1, 0), 1},
                      {point(0.5f, 0.5f, 0), 1}});
}

TEST(ZeroLines, CullsOnlyWhenAllCornersFaceAway) {
  Polyx m = one_triangle();
  DrawOptions opts;
  View view;
  ViewFields fields;
  fields.view_cos = {0, -1, -0.5f};
  EXPECT_TRUE(zero_lines(m, opts, view, fields, {-1, 1, 1}, {}, {}, true, false, 0, false)
                  .vertices.empty());
  EXPECT_EQ(
      zero_lines(m, opts, view, fields, {-1, 1, 1}, {}, {}, false, false, 0, false).vertices.size(),
      2u);
  fields.view_cos = {0, -1, 0.01f};
  EXPECT_EQ(
      zero_lines(m, opts, view, fields, {-1, 1, 1}, {}, {}, true, false, 0, false).vertices.size(),
      2u);
}

struct TestCase {
  const char *name;
  std::vector<float> num, den;
  float fade;
  std::vector<Pt> want;
};

// value (-1, 1, 1): the segment runs from P1 = (0.5, 0, 0) to P2 = (0, 0.5, 0)
// and the test is interpolated with weights 1/2 on both edges.
TEST(ZeroLines, TestCutsAndFadesTheSegment) {
  const point p1(0.5f, 0, 0), p2(0, 0.5f, 0);
  auto at = [&](float s) { return p1 * (1 - s) + p2 * s; };
  const TestCase cases[] = {
      {"passing_everywhere", {1, 1, 1}, {}, 0, {{p1, 1}, {p2, 1}}},
      // n/(n + fade d) at n = 1, d = 1 and at n = 3, d = 1.
      {"faded", {1, 1, 5}, {}, 0.5f, {{p1, 1 / 1.5f}, {p2, 3 / 3.5f}}},
      // Numerator from +1 to -1: only P1 to its zero, where alpha is 0.
      {"numerator_split", {0, 2, -2}, {}, 0.5f, {{p1, 1 / 1.5f}, {at(0.5f), 0}}},
      // Fails at P1 by the denominator (-1), which turns positive halfway:
      // only the zero of the denominator (alpha 1) to P2.
      {"denominator_split", {1, 1, 1}, {0, -2, 2}, 0.5f, {{at(0.5f), 1}, {p2, 1 / 1.5f}}},
      {"denominator_split_no_fade", {1, 1, 1}, {0, -2, 2}, 0, {{at(0.5f), 1}, {p2, 1}}},
      // Without fading a stretch ending at the numerator's exact zero is
      // opaque there too, not 0/0.
      {"numerator_split_no_fade", {0, 2, -2}, {}, 0, {{p1, 1}, {at(0.5f), 1}}},
      // N from 1 to -3 (zero at 1/4), D from 3 to -1 (zero at 3/4): two stretches.
      {"both_split",
       {0, 2, -6},
       {0, 6, -2},
       0.5f,
       {{p1, 1 / 2.5f}, {at(0.25f), 0}, {at(0.75f), 1}, {p2, 3 / 3.5f}}},
      // Test fails at every corner: the triangle is skipped.
      {"failing_numerator", {0, -1, -2}, {}, 0, {}},
      {"failing_by_denominator", {1, 2, 0}, {-1, 0, -3}, 0, {}},
  };
  Polyx m = one_triangle();
  DrawOptions opts;
  View view;
  ViewFields fields;
  for (const TestCase &k : cases) {
    SCOPED_TRACE(k.name);
    expect_points(
        zero_lines(m, opts, view, fields, {-1, 1, 1}, k.num, k.den, false, false, k.fade, true),
        k.want);
  }
}

TEST(HermiteCrossing, EqualValuesGiveTheMiddle) {
  Polyx m = one_triangle();
  DrawOptions opts;
  View view;
  LineScratch scratch;
  ViewFields fields;
  fields.radial_curv = {0.3f, 0.3f, -1};
  LineContext ctx{m, opts, view, fields, scratch, Color()};
  EXPECT_EQ(hermite_crossing(ctx, 0, 1), 0.5f);
}

// A fine torus seen from outside, with the fields of that view.
struct TorusView {
  Polyx mesh = shapes::torus(1.0f, 0.4f, 160, 80);
  DrawOptions opts;
  View view;
  LineScratch scratch;
  ViewFields fields;
  TorusView() {
    set_verbose(0);
    mesh.ensure_strips();
    mesh.ensure_curv_derivs();
    view.viewpos = point(0.3f, -3, 2);
    view.feature_scale = 0.4f;
    opts.draw_suggestive_contours = 1;
    compute_view_fields(mesh, opts, view, fields);
  }
};

// The exact radial curvature of TorusView's torus (R = 1, r = 0.4) at the
// surface point nearest y, seen from e.
float torus_radial_curv(const point &y, const point &e) {
  const float R = 1.0f, r = 0.4f;
  const float u = std::atan2(y.y, y.x);
  const vec out(std::cos(u), std::sin(u), 0);
  const vec d = y - R * out;
  const float v = std::atan2(d.z, dot(d, out));
  const point s = R * out + r * (std::cos(v) * out + vec(0, 0, std::sin(v)));
  const vec eu(-std::sin(u), std::cos(u), 0);
  const vec ev = -std::sin(v) * out + vec(0, 0, std::cos(v));
  const vec w = normalized(e - s);
  const float ku = std::cos(v) / (R + r * std::cos(v)), kv = 1 / r;
  return ku * dot(w, eu) * dot(w, eu) + kv * dot(w, ev) * dot(w, ev);
}

// The gradient predicts the change of radial curvature along short edges,
// and the Hermite crossings lie nearer the exact zeros than linear ones
// (the gradient's derivative terms come from the estimated curv_deriv).
TEST(HermiteCrossing, GradientAndCrossingFollowTheField) {
  TorusView v;
  LineContext ctx{v.mesh, v.opts, v.view, v.fields, v.scratch, Color()};
  const std::vector<float> &kr = v.fields.radial_curv;
  const std::vector<point> &x = v.mesh.vertices;
  double err = 0, scale = 0, hermite_err = 0, linear_err = 0;
  int crossings = 0;
  for (const Face &f : v.mesh.faces) {
    for (int j = 0; j < 3; j++) {
      const int p = f[j], q = f[(j + 1) % 3];
      if (v.fields.view_cos[p] < 0.2f || v.fields.view_cos[q] < 0.2f) continue;
      const vec e = x[q] - x[p];
      const float predicted =
          0.5f * dot(e, radial_curv_gradient(ctx, p) + radial_curv_gradient(ctx, q));
      err += std::fabs(predicted - (kr[q] - kr[p]));
      scale += std::fabs(kr[q] - kr[p]);

      auto exact = [&](float t) { return torus_radial_curv(x[p] + t * e, v.view.viewpos); };
      if ((kr[p] < 0) == (kr[q] < 0) || (exact(0) < 0) == (exact(1) < 0)) continue;
      float lo = 0, hi = 1;
      for (int k = 0; k < 30; k++) {
        const float mid = 0.5f * (lo + hi);
        if ((exact(mid) < 0) == (exact(0) < 0)) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      const float t = hermite_crossing(ctx, p, q);
      EXPECT_GE(t, 0.0f);
      EXPECT_LE(t, 1.0f);
      hermite_err += std::fabs(t - 0.5f * (lo + hi));
      linear_err += std::fabs(kr[p] / (kr[p] - kr[q]) - 0.5f * (lo + hi));
      crossings++;
    }
  }
  EXPECT_GT(crossings, 50);
  EXPECT_LT(err, 0.1 * scale);
  // Measured: 0.010 against 0.036 on average.
  EXPECT_LT(hermite_err, 0.5 * linear_err);
}

// Every occluding-contour point of a sphere seen from e lies on the circle
// where the lines from e touch it: on the sphere, in the plane x.e = r^2.
// Edges are about 0.016 long: a point on a chord is up to 3e-5 inside the
// sphere, and n.v is linear along an edge only to first order. Measured
// worst: 6e-5 off the sphere, 3e-5 off the plane; allowed 2e-4.
TEST(ZeroLines, OccludingContoursOfASphereLieOnTheTangencyCircle) {
  set_verbose(0);
  const float r = 1.0f;
  Polyx m = shapes::sphere(r, 200, 400);
  m.ensure_strips();
  m.ensure_curvatures();
  DrawOptions opts;
  View view;
  opts.draw_suggestive_contours = 0;  // no curvature derivatives here
  view.viewpos = point(0.5f, -3, 2);
  ViewFields fields;
  compute_view_fields(m, opts, view, fields);
  const LineBuffer out = zero_lines(m, opts, view, fields, fields.view_cos, fields.radial_curv, {},
                                    false, false, 0, true);
  ASSERT_GT(out.vertices.size(), 800u);
  const float d = len(view.viewpos);
  const vec axis = view.viewpos / d;
  float worst_radius = 0, worst_plane = 0;
  for (const LineVertex &v : out.vertices) {
    worst_radius = std::max(worst_radius, std::fabs(len(v.p) - r));
    worst_plane = std::max(worst_plane, std::fabs(dot(v.p, axis) - r * r / d));
    EXPECT_EQ(v.rgba[3], 1.0f);
  }
  EXPECT_LT(worst_radius, 2e-4f);
  EXPECT_LT(worst_plane, 2e-4f);
}

bool same_bits(const LineBuffer &a, const LineBuffer &b) {
  return compare::same_bits(a.vertices, b.vertices);
}

// Large enough for the walk to split over threads.
struct BigTorusView : TorusView {
  BigTorusView() {
    mesh = shapes::torus(1.0f, 0.4f, 400, 200);
    mesh.ensure_strips();
    mesh.ensure_curv_derivs();
    compute_view_fields(mesh, opts, view, fields);
  }
  // Contours, and suggestive contours with Hermite crossings and fading.
  LineBuffer draw() {
    LineContext ctx{mesh, opts, view, fields, scratch, Color(0, 0, 0)};
    LineBuffer out;
    out.begin(LineBatch());
    draw_zero_lines(ctx, out, fields.view_cos, fields.radial_curv, {}, false, false, 0, true);
    draw_zero_lines(ctx, out, fields.radial_curv, fields.sc_test_value, fields.sc_test_weight, true,
                    true, 0.03f / (view.feature_scale * view.feature_scale), true);
    out.end();
    return out;
  }
};

// Draws at a fixed thread count, so the split happens on any machine.
LineBuffer with_threads(int threads, BigTorusView &v) {
  return thread_count::with(threads, [&v] { return v.draw(); });
}

TEST(ZeroLines, ParallelWalkEqualsSerialWalk) {
  BigTorusView v;
  ASSERT_GT(v.mesh.faces.size(), 100000u);
  const LineBuffer serial = with_threads(1, v);
  EXPECT_GT(serial.vertices.size(), 2000u);
  for (int threads : thread_count::kParallel)
    EXPECT_TRUE(same_bits(serial, with_threads(threads, v))) << threads;
}

// Strips rewritten in place (same buffer, same size) must not be walked by
// the split of the old ones.
TEST(ZeroLines, ParallelWalkFollowsStripsRewrittenInPlace) {
  BigTorusView v;
  with_threads(8, v);
  std::vector<int> &s = v.mesh.strips;
  const int *before = s.data();
  // Split the first strip in two, which takes the same number of entries
  // but drops one vertex and three triangles.
  const int len = s[0], k = len / 3;
  std::vector<int> first(s.begin() + 1, s.begin() + 1 + len);
  s[0] = k;
  std::copy(first.begin(), first.begin() + k, s.begin() + 1);
  s[k + 1] = len - k - 1;
  std::copy(first.begin() + k + 1, first.end(), s.begin() + k + 2);
  ASSERT_EQ(s.data(), before);
  EXPECT_TRUE(same_bits(with_threads(1, v), with_threads(8, v)));
}

struct SegmentCase {
  const char *name;
  bool to_centroid, fade_lines;
  float ma, mb, mc, threshold;
  bool drawn;
  float alpha1, alpha2;
};

// Corners (0,0,0), (1,0,0), (1,1,0); crossing values (1, -1, 1) put both
// crossings at edge middles: P1 = (0.5, 0, 0), P2 = (1, 0.5, 0).
TEST(ThresholdSegment, CutsAndFadesByMagnitude) {
  const SegmentCase cases[] = {
      {"below_threshold", false, true, 1, 1, 1, 1, false, 0, 0},
      {"below_no_fade", false, false, 0.5f, 0.5f, 0.5f, 1, false, 0, 0},
      // M1 = 2, M2 = 1: S = (1, 0), alphas 1/2 and 0 with fading.
      {"one_end_below_faded", false, true, 2, 2, 0, 1, true, 0.5f, 0},
      {"one_end_below_opaque", false, false, 2, 2, 0, 1, true, 1, 1},
      // Magnitudes are absolute: M1 = |(-3 + -1) / 2| = 2.
      {"negative_magnitudes", false, true, -3, -1, -1, 1, true, 0.5f, 0},
      // Centroid: M2 = |3 + 3 + 6| / 3 = 4, S2 = 3.
      {"to_centroid", true, true, 3, 3, 6, 1, true, 2 / 3.0f, 0.75f},
      // A zero threshold has no ramp: an end with magnitude 0 is opaque, not 0/0.
      {"zero_threshold", false, true, 2, 2, 0, 0, true, 1, 1},
  };
  Polyx m = shapes::triangle();
  m.vertices[2] = point(1, 1, 0);
  ViewFields fields;
  for (const SegmentCase &k : cases) {
    SCOPED_TRACE(k.name);
    DrawOptions opts;
    View view;
    LineScratch scratch;
    opts.fade_lines = k.fade_lines;
    LineContext ctx{m, opts, view, fields, scratch, Color(0.2f, 0.4f, 0.6f)};
    LineBuffer out;
    out.begin(LineBatch());
    draw_threshold_segment(ctx, out, 0, 1, 2, k.to_centroid, 1, -1, 1, k.ma, k.mb, k.mc,
                           k.threshold);
    out.end();
    if (!k.drawn) {
      EXPECT_TRUE(out.vertices.empty());
      continue;
    }
    const point p2 = k.to_centroid ? point(2 / 3.0f, 1 / 3.0f, 0) : point(1, 0.5f, 0);
    expect_points(out, {{point(0.5f, 0, 0), k.alpha1}, {p2, k.alpha2}});
  }
}

}  // namespace
