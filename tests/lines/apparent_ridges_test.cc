#include "lines/apparent_ridges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "lines/view_fields.h"
#include "tests/support/compare.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;
using namespace orvex;

namespace {

// A torus seen from outside, with the apparent-ridge fields of the view.
struct TorusScene {
  Polyx mesh;
  DrawOptions opts;
  View view;
  LineScratch scratch;
  ViewFields fields;

  TorusScene(int nu, int nv) : mesh(shapes::torus(1.0f, 0.3f, nu, nv)) {
    mesh.ensure_strips();
    mesh.ensure_curv_derivs();
    view.viewpos = point(3, 1, 2);
    view.feature_scale = 1.0f;
    opts.draw_apparent_ridges = 1;
    compute_view_fields(mesh, opts, view, fields);
  }
  LineBuffer draw(float ar_thresh, bool trim, bool fade) {
    opts.ar_thresh = ar_thresh;
    opts.trim_ar = trim;
    opts.fade_lines = fade;
    LineContext ctx{mesh, opts, view, fields, scratch, Color(0.4f, 0.4f, 0)};
    LineBuffer out;
    apparent_ridges(ctx, out, LineBatch());
    return out;
  }
};

// Segments keyed by their end points, with the alphas of both ends.
using Segments =
    std::map<std::pair<std::array<float, 3>, std::array<float, 3>>, std::pair<float, float>>;
Segments segments(const LineBuffer &out) {
  Segments s;
  for (size_t i = 0; i + 1 < out.vertices.size(); i += 2) {
    const LineVertex &a = out.vertices[i], &b = out.vertices[i + 1];
    s[{{a.p.x, a.p.y, a.p.z}, {b.p.x, b.p.y, b.p.z}}] = {a.rgba[3], b.rgba[3]};
  }
  return s;
}

// One triangle in z = 0 with dir1 = x, dir2 = y, n.v = 1 and the fields
// set per corner: V = view_curv_deriv * view_curv_dir.
struct Triangle {
  Polyx mesh;
  DrawOptions opts;
  View view;
  LineScratch scratch;
  ViewFields fields;
  LineBuffer out;

  explicit Triangle(std::vector<point> corners) {
    mesh.vertices = std::move(corners);
    mesh.dir1.assign(3, vec(1, 0, 0));
    mesh.dir2.assign(3, vec(0, 1, 0));
    fields.view_cos.assign(3, 1.0f);
    fields.view_curv_max.assign(3, 1.0f);
    fields.view_curv_dir.assign(3, {1.0f, 0.0f});
    fields.view_curv_deriv.assign(3, 1.0f);
    view.feature_scale = 1.0f;
    opts.fade_lines = 1;
  }
  void draw(int a, int b, int c, float h, bool trim) {
    LineContext ctx{mesh, opts, view, fields, scratch, Color(0, 0, 0)};
    apparent_ridge_segment(ctx, out, a, b, c, h, trim);
  }
};

TEST(ApparentRidges, OnlyMaximaSurviveTheTrimInEitherWinding) {
  // Right triangle (0,0,0), (1,0,0), (0,1,0); V = D x at the corners. D =
  // (1, -1, 1) grows towards x = 0.5 from both sides (a maximum), D =
  // (-1, 1, -1) away from it (a minimum). The segment runs from (0.5, 0, 0)
  // to (0.5, 0.5, 0); with view_curv_max 1 and threshold 0.5 the alpha is
  // 0.5 / (0.5 + 0.5). Reversing the corners reverses the segment.
  struct Case {
    float sign;
    bool reversed, trim, drawn;
  };
  for (const Case &c :
       {Case{1, false, true, true}, Case{1, true, true, true}, Case{-1, false, true, false},
        Case{-1, true, true, false}, Case{-1, false, false, true}, Case{-1, true, false, true}}) {
    Triangle t({point(0, 0, 0), point(1, 0, 0), point(0, 1, 0)});
    t.fields.view_curv_deriv = {c.sign, -c.sign, c.sign};
    if (c.reversed) {
      t.draw(0, 2, 1, 0.5f, c.trim);
    } else {
      t.draw(0, 1, 2, 0.5f, c.trim);
    }
    ASSERT_EQ(t.out.vertices.size(), c.drawn ? 2u : 0u) << c.sign << c.reversed << c.trim;
    if (!c.drawn) continue;
    const point edge_ab(0.5f, 0, 0), edge_bc(0.5f, 0.5f, 0);
    compare::expect_near(t.out.vertices[0].p, c.reversed ? edge_bc : edge_ab, 1e-6f);
    compare::expect_near(t.out.vertices[1].p, c.reversed ? edge_ab : edge_bc, 1e-6f);
    EXPECT_FLOAT_EQ(t.out.vertices[0].rgba[3], 0.5f);
    EXPECT_FLOAT_EQ(t.out.vertices[1].rgba[3], 0.5f);
  }
}

TEST(ApparentRidges, ThreeCrossingsMeetAtTheCentroid) {
  // Equilateral triangle, V of equal size towards the centroid from every
  // corner: segments from the midpoints of b-c, c-a and a-b to the centroid.
  Triangle t({point(0, 0, 0), point(1, 0, 0), point(0.5f, std::sqrt(3.0f) / 2, 0)});
  const std::vector<point> &x = t.mesh.vertices;
  const point g = (x[0] + x[1] + x[2]) / 3.0f;
  for (int i = 0; i < 3; i++) {
    const vec d = normalized(g - x[i]);
    t.fields.view_curv_dir[i] = {d.x, d.y};
  }
  t.draw(0, 1, 2, 0.5f, false);
  ASSERT_EQ(t.out.vertices.size(), 6u);
  const point mids[3] = {(x[1] + x[2]) / 2.0f, (x[2] + x[0]) / 2.0f, (x[0] + x[1]) / 2.0f};
  for (int k = 0; k < 3; k++) {
    compare::expect_near(t.out.vertices[2 * k].p, mids[k], 1e-6f);
    compare::expect_near(t.out.vertices[2 * k + 1].p, g, 1e-6f);
  }
  // At or below the threshold at every corner: nothing.
  t.out.clear();
  t.draw(0, 1, 2, 1.0f, false);
  EXPECT_TRUE(t.out.vertices.empty());
}

TEST(ApparentRidges, RaisingTheThresholdRemovesAndFadesSegments) {
  // Segment positions do not depend on the threshold: each higher threshold
  // keeps a subset, with alphas no larger; at the largest view_curv_max,
  // nothing is left. (view_curv_max >= k1^2 = 11 here, large near the
  // silhouette where the lines are.)
  TorusScene s(60, 30);
  const float thresholds[] = {10.0f, 200.0f, 1000.0f, 10000.0f};
  Segments prev = segments(s.draw(thresholds[0], true, true));
  ASSERT_GT(prev.size(), 20u);
  size_t removed = 0;
  for (size_t i = 1; i < 4; i++) {
    const Segments cur = segments(s.draw(thresholds[i], true, true));
    for (const auto &seg : cur) {
      auto it = prev.find(seg.first);
      ASSERT_NE(it, prev.end()) << thresholds[i];
      EXPECT_LE(seg.second.first, it->second.first);
      EXPECT_LE(seg.second.second, it->second.second);
    }
    removed += prev.size() - cur.size();
    prev = cur;
  }
  EXPECT_GT(removed, 0u);
  const float top = *std::max_element(s.fields.view_curv_max.begin(), s.fields.view_curv_max.end());
  EXPECT_TRUE(segments(s.draw(top, true, true)).empty());
}

TEST(ApparentRidges, TrimDropsMinimaAndFadeOffIsOpaque) {
  TorusScene s(60, 30);
  const Segments trimmed = segments(s.draw(100.0f, true, true));
  const Segments all = segments(s.draw(100.0f, false, true));
  ASSERT_GT(trimmed.size(), 10u);
  EXPECT_GT(all.size(), trimmed.size());
  for (const auto &seg : trimmed) EXPECT_EQ(all.count(seg.first), 1u);

  const LineBuffer opaque = s.draw(100.0f, true, false);
  ASSERT_EQ(opaque.vertices.size(), 2 * trimmed.size());
  for (const LineVertex &v : opaque.vertices) EXPECT_EQ(v.rgba[3], 1.0f);
  // Faded, the same points are not all opaque.
  bool some_faded = false;
  for (const auto &seg : trimmed) some_faded |= seg.second.first < 1.0f;
  EXPECT_TRUE(some_faded);
}

TEST(ApparentRidges, ParallelWalkEqualsSerialSteps) {
  // 200 x 100 x 2 triangles: enough for the walk to split, over 7 threads.
  TorusScene s(200, 100);
  const thread_count::Scoped seven(7);
  for (const bool trim : {true, false}) {
    const LineBuffer walked = s.draw(100.0f, trim, true);
    LineContext ctx{s.mesh, s.opts, s.view, s.fields, s.scratch, Color(0.4f, 0.4f, 0)};
    LineBuffer serial;
    serial.begin(LineBatch());
    const std::vector<int> &st = s.mesh.strips;
    for (size_t i = 0; i < st.size(); i += st[i] + 1)
      for (int j = 0; j + 2 < st[i]; j++)
        apparent_ridge_segment(ctx, serial, st[i + 1 + j], st[i + 2 + j], st[i + 3 + j], 100.0f,
                               trim);
    serial.end();
    ASSERT_FALSE(walked.vertices.empty());
    ASSERT_EQ(walked.vertices.size(), serial.vertices.size()) << trim;
    EXPECT_TRUE(compare::same_bits(walked.vertices, serial.vertices)) << trim;
  }
}

}  // namespace
