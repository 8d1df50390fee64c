#include "lines/contours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "tests/support/line_checks.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

namespace {

// Normal, principal directions and curvatures of an analytic surface at a point.
struct Frame {
  vec n, d1, d2;
  float k1, k2;
};

Frame unit_sphere_frame(const point &p) {
  Frame f;
  f.n = normalized(p);
  const vec axis = std::fabs(f.n.x) < 0.6f ? vec(1, 0, 0) : vec(0, 1, 0);
  f.d1 = normalized(cross(f.n, axis));
  f.d2 = cross(f.n, f.d1);
  f.k1 = f.k2 = 1.0f;
  return f;
}

// Torus about z with centre-line radius R and tube radius r: the tube circle
// has curvature 1/r, the circle about the axis cos(v) / (R + r cos(v)).
constexpr float kR = 1.2f, kr = 0.8f;
Frame torus_frame(const point &p) {
  const float u = std::atan2(p.y, p.x);
  const vec out(std::cos(u), std::sin(u), 0);
  Frame f;
  f.n = normalized(p - kR * out);
  f.d2 = vec(-std::sin(u), std::cos(u), 0);
  f.d1 = cross(f.d2, f.n);
  const float cos_v = dot(f.n, out);
  f.k1 = 1.0f / kr;
  f.k2 = cos_v / (kR + kr * cos_v);
  return f;
}
float torus_cos_v(const point &p) {
  const float u = std::atan2(p.y, p.x);
  return dot(torus_frame(p).n, vec(std::cos(u), std::sin(u), 0));
}

float radial_curvature(const Frame &f, const vec &w) {
  const float a = dot(w, f.d1), b = dot(w, f.d2);
  return f.k1 * a * a + f.k2 * b * b;
}

// A mesh with analytic geometry and the view fields n.v and radial
// curvature of `viewpos`; the test fields are left to each test.
struct Scene {
  Polyx mesh;
  DrawOptions opts;
  View view;
  LineScratch scratch;
  ViewFields fields;

  Scene(Polyx m, Frame (*frame)(const point &), const point &viewpos) : mesh(std::move(m)) {
    view.viewpos = viewpos;
    view.feature_scale = 1.0f;
    const size_t n = mesh.vertices.size();
    mesh.normals.resize(n);
    mesh.dir1.resize(n);
    mesh.dir2.resize(n);
    mesh.k1.resize(n);
    mesh.k2.resize(n);
    fields.view_cos.resize(n);
    fields.radial_curv.resize(n);
    for (size_t i = 0; i < n; i++) {
      const Frame f = frame(mesh.vertices[i]);
      mesh.normals[i] = f.n;
      mesh.dir1[i] = f.d1;
      mesh.dir2[i] = f.d2;
      mesh.k1[i] = f.k1;
      mesh.k2[i] = f.k2;
      const vec w = normalized(viewpos - mesh.vertices[i]);
      fields.view_cos[i] = dot(w, f.n);
      fields.radial_curv[i] = radial_curvature(f, w);
    }
    mesh.ensure_strips();
  }
  void set_test_fields(float sc_value, float sh_value, float weight) {
    const size_t n = mesh.vertices.size();
    fields.sc_test_value.assign(n, sc_value);
    fields.sh_test_value.assign(n, sh_value);
    fields.sc_test_weight.assign(n, weight);
  }
  LineContext context() { return LineContext{mesh, opts, view, fields, scratch, Color()}; }
};

const point kSphereView(3.0f, 1.5f, 2.0f);
const point kTorusView(0.0f, -6.0f, 3.0f);

Scene sphere_scene() { return Scene(shapes::sphere(1.0f, 48, 96), unit_sphere_frame, kSphereView); }
Scene torus_scene(const point &view = kTorusView) {
  return Scene(shapes::torus(kR, kr, 96, 64), torus_frame, view);
}

std::vector<LineVertex> batch_vertices(const LineBuffer &buf, size_t b) {
  const LineBatch &batch = buf.batches.at(b);
  return std::vector<LineVertex>(buf.vertices.begin() + batch.first,
                                 buf.vertices.begin() + batch.first + batch.count);
}

using compare::expect_rgba;

// Equal points and colours; a trimmed end has n = 0 and with no fade its
// alpha is 0 / 0, so two NaNs count as equal.
bool same_vertices(const std::vector<LineVertex> &a, const std::vector<LineVertex> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].p != b[i].p) return false;
    for (int k = 0; k < 4; k++) {
      const float x = a[i].rgba[k], y = b[i].rgba[k];
      if (x != y && !(std::isnan(x) && std::isnan(y))) return false;
    }
  }
  return true;
}

LineBatch style_of_width(float width) {
  LineBatch s;
  s.width = width;
  s.depth_mask = false;
  s.blend = true;
  return s;
}

TEST(OccludingContours, SphereContourIsTheCircleOfTangency) {
  Scene s = sphere_scene();
  LineContext ctx = s.context();
  ctx.line_color = Color(0, 0.6f, 0);
  LineBuffer buf;
  occluding_contours(ctx, buf, style_of_width(2.5f), false);

  ASSERT_EQ(buf.batches.size(), 1u);
  EXPECT_EQ(buf.batches[0].primitive, LineBatch::kLines);
  EXPECT_FLOAT_EQ(buf.batches[0].width, 2.5f);
  EXPECT_FALSE(buf.batches[0].depth_mask);
  const std::vector<LineVertex> v = batch_vertices(buf, 0);
  ASSERT_GT(v.size(), 100u);
  ASSERT_EQ(v.size() % 2, 0u);

  // Tangent points of the unit sphere from e satisfy p.e = 1 and |p| = 1;
  // the mesh's chords and the linear crossings stay within 3e-3 of both.
  const float e = len(kSphereView);
  float length = 0;
  for (size_t i = 0; i < v.size(); i++) {
    EXPECT_NEAR(dot(v[i].p, kSphereView) / e, 1.0f / e, 3e-3f) << i;
    EXPECT_NEAR(len(v[i].p), 1.0f, 3e-3f) << i;
    expect_rgba(v[i], Color(0, 0.6f, 0), 1.0f);
    if (i % 2 == 1) length += dist(v[i - 1].p, v[i].p);
  }
  // The radial curvature is positive all over a sphere, so nothing is
  // trimmed and the segments go once round the circle.
  const float circumference = 2 * 3.14159265f * std::sqrt(1.0f - 1.0f / (e * e));
  EXPECT_NEAR(length, circumference, 0.01f * circumference);
}

// Inner contours of a torus (radial curvature negative) are kept only by
// the hidden pass with trim_inside_contours off.
TEST(OccludingContours, TorusInsideContoursAreTrimmed) {
  struct Case {
    bool hidden;
    int trim_inside;
    bool expect_inside;
  };
  const Case cases[] = {{false, 1, false}, {false, 0, false}, {true, 1, false}, {true, 0, true}};
  Scene s = torus_scene();
  std::vector<LineVertex> visible;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << " trim " << c.trim_inside);
    s.opts.trim_inside_contours = c.trim_inside;
    LineContext ctx = s.context();
    LineBuffer buf;
    occluding_contours(ctx, buf, style_of_width(1.5f), c.hidden);
    ASSERT_EQ(buf.batches.size(), 1u);
    const std::vector<LineVertex> v = batch_vertices(buf, 0);
    ASSERT_GT(v.size(), 0u);
    int inside = 0;
    for (const LineVertex &x : v) {
      const float k = radial_curvature(torus_frame(x.p), normalized(kTorusView - x.p));
      if (k < -0.02f) inside++;
    }
    if (c.expect_inside) {
      EXPECT_GT(inside, 10);
    } else {
      EXPECT_EQ(inside, 0);
      // Contours are never culled, so every trimmed pass draws the same set.
      if (visible.empty()) visible = v;
      EXPECT_TRUE(same_vertices(v, visible));
    }
  }
}

TEST(ExteriorSilhouette, LinesThenPointsWithTheSamePoints) {
  Scene s = sphere_scene();
  LineContext ctx = s.context();
  ctx.line_color = Color(1, 0, 0);
  LineBatch style;  // depth test on, blending and point smoothing off
  LineBuffer buf;
  exterior_silhouette_pass(ctx, buf, style);

  EXPECT_FLOAT_EQ(ctx.line_color.r, 0.0f);
  ASSERT_EQ(buf.batches.size(), 2u);
  const LineBatch &lines = buf.batches[0], &points = buf.batches[1];
  EXPECT_EQ(lines.primitive, LineBatch::kLines);
  EXPECT_EQ(points.primitive, LineBatch::kPoints);
  for (const LineBatch *b : {&lines, &points}) {
    EXPECT_FLOAT_EQ(b->width, 6.0f);
    EXPECT_FALSE(b->depth_mask);
    EXPECT_TRUE(b->depth_test);
  }
  EXPECT_FALSE(lines.point_smooth);
  EXPECT_TRUE(points.point_smooth);
  EXPECT_TRUE(points.blend);

  const std::vector<LineVertex> a = batch_vertices(buf, 0), b = batch_vertices(buf, 1);
  ASSERT_GT(a.size(), 100u);
  EXPECT_TRUE(same_vertices(a, b));
  for (const LineVertex &v : a) expect_rgba(v, Color(0, 0, 0), 1.0f);
}

// Suggestive contours on the torus with constant tests: a value of `fade`
// over a weight of 1 gives alpha exactly 1/2 where fading applies.
TEST(SuggestiveContours, FlagsOfEachPass) {
  struct Case {
    bool hidden;
    int trim_sc, fade_lines;
    float sc_value;  // in units of the fade value; negative fails the test
    float alpha;     // of every point; < 0: nothing drawn
  };
  const Case cases[] = {
      {false, 1, 1, 1, 0.5f}, {false, 0, 1, 1, 0.5f}, {false, 1, 0, 1, 1.0f},
      {false, 1, 1, -1, -1},  {true, 1, 1, 1, 0.5f},  {true, 0, 1, 1, 1.0f},
      {true, 1, 1, -1, -1},   {true, 0, 1, -1, 1.0f},
  };
  Scene s = torus_scene();
  s.view.feature_scale = 0.5f;
  const float fade = 0.03f / (0.5f * 0.5f);
  EXPECT_FLOAT_EQ(suggestive_fade(s.view.feature_scale), fade);
  size_t visible_count = 0, hidden_count = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << " trim " << c.trim_sc << " fade "
                                    << c.fade_lines << " value " << c.sc_value);
    s.opts.trim_sc = c.trim_sc;
    s.opts.fade_lines = c.fade_lines;
    s.set_test_fields(c.sc_value * fade, 0, 1);
    LineContext ctx = s.context();
    LineBuffer buf;
    suggestive_contours(ctx, buf, style_of_width(2.5f), c.hidden);
    ASSERT_EQ(buf.batches.size(), 1u);
    const std::vector<LineVertex> v = batch_vertices(buf, 0);
    if (c.alpha < 0) {
      EXPECT_TRUE(v.empty());
      continue;
    }
    ASSERT_GT(v.size(), 0u);
    for (const LineVertex &x : v) EXPECT_NEAR(x.rgba[3], c.alpha, 1e-5f);
    (c.hidden ? hidden_count : visible_count) = v.size();
  }
  // Only the visible pass culls back faces.
  EXPECT_LT(visible_count, hidden_count);
}

TEST(SuggestiveContours, UnderlayIgnoresTheTest) {
  Scene s = torus_scene();
  s.set_test_fields(-1, 0, 1);
  LineContext ctx = s.context();
  LineBuffer underlay, trimmed_off;
  suggestive_contour_underlay(ctx, underlay, style_of_width(1.5f));
  s.opts.trim_sc = 0;
  suggestive_contours(ctx, trimmed_off, style_of_width(1.5f), true);
  const std::vector<LineVertex> v = batch_vertices(underlay, 0);
  ASSERT_GT(v.size(), 0u);
  for (const LineVertex &x : v) EXPECT_FLOAT_EQ(x.rgba[3], 1.0f);
  // The underlay is culled; the untrimmed hidden pass is not.
  EXPECT_LT(v.size(), trimmed_off.batches[0].count);
}

TEST(SuggestiveHighlights, TrimAndFade) {
  struct Case {
    int trim_sh, fade_lines;
    bool hidden;
    float alpha;  // < 0: nothing drawn
  };
  const float fs = 0.5f, fade = 0.03f / (fs * fs);
  const Case cases[] = {
      {0, 1, false, 1.0f / (1.0f + fade)},
      {0, 1, true, 1.0f / (1.0f + fade)},
      {0, 0, false, 1.0f},
      {1, 1, false, -1},
      {1, 1, true, -1},
  };
  Scene s = torus_scene();
  s.view.feature_scale = fs;
  // A failing highlight test with a passing contour test: only the
  // highlight value may decide.
  s.set_test_fields(1, -1, 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "trim " << c.trim_sh << " fade " << c.fade_lines << " hidden " << c.hidden);
    s.opts.trim_sh = c.trim_sh;
    s.opts.fade_lines = c.fade_lines;
    LineContext ctx = s.context();
    ctx.line_color = Color(0.5f, 0, 0);
    LineBuffer buf;
    suggestive_highlights(ctx, buf, style_of_width(2.5f), c.hidden);
    ASSERT_EQ(buf.batches.size(), 1u);
    const std::vector<LineVertex> v = batch_vertices(buf, 0);
    if (c.alpha < 0) {
      EXPECT_TRUE(v.empty());
      continue;
    }
    ASSERT_GT(v.size(), 0u);
    for (const LineVertex &x : v) expect_rgba(x, Color(0.5f, 0, 0), c.alpha);
  }
}

TEST(CurvatureZeroPass, RedWhateverTheColourMode) {
  struct Case {
    bool hidden;
    int draw_in_color;
    Color color;
    float width;
  };
  const Case cases[] = {{false, 0, Color(1, 0, 0), 2},
                        {false, 1, Color(1, 0, 0), 2},
                        {true, 0, Color(1, 0.5f, 0.5f), 1},
                        {true, 1, Color(1, 0.5f, 0.5f), 1}};
  Scene s = torus_scene();
  s.set_test_fields(0, 0, 1);
  for (size_t i = 0; i < s.mesh.vertices.size(); i++)
    s.fields.sc_test_value[i] = s.mesh.vertices[i].x - 0.3f;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << " color " << c.draw_in_color);
    s.opts.draw_in_color = c.draw_in_color;
    s.opts.draw_k_zero = s.opts.draw_h_zero = s.opts.draw_dwkr = 0;
    LineContext ctx = s.context();
    ctx.line_color = Color(0, 0, 1);
    LineBuffer buf;
    curvature_zero_pass(ctx, buf, style_of_width(4.0f), c.hidden);
    EXPECT_TRUE(buf.batches.empty());
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(ctx.line_color[k], c.color[k]);

    s.opts.draw_k_zero = s.opts.draw_h_zero = s.opts.draw_dwkr = 1;
    curvature_zero_pass(ctx, buf, style_of_width(4.0f), c.hidden);
    ASSERT_EQ(buf.batches.size(), 3u);
    for (size_t b = 0; b < 3; b++) {
      EXPECT_FLOAT_EQ(buf.batches[b].width, c.width);
      EXPECT_EQ(buf.batches[b].primitive, LineBatch::kLines);
      EXPECT_GT(buf.batches[b].count, 0u);
    }
    for (const LineVertex &v : buf.vertices) expect_rgba(v, c.color, 1.0f);
  }
}

// Seen from high above, the upper half of the torus faces the camera: the
// visible pass keeps only those lines, the hidden one both halves.
TEST(CurvatureZeroPass, LinesWhereCurvaturesChangeSign) {
  Scene s = torus_scene(point(0, 0, 20));
  s.set_test_fields(0, 0, 1);
  for (size_t i = 0; i < s.mesh.vertices.size(); i++)
    s.fields.sc_test_value[i] = s.mesh.vertices[i].x - 0.3f;
  s.opts.draw_k_zero = s.opts.draw_h_zero = s.opts.draw_dwkr = 1;
  // K = 0 on the top and bottom circles (cos v = 0); H = 0 where
  // cos v = -R / 2r; the DwKr lines follow the value field x = 0.3.
  const float h_cos_v = -kR / (2 * kr);
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "visible");
    LineContext ctx = s.context();
    LineBuffer buf;
    curvature_zero_pass(ctx, buf, LineBatch(), hidden);
    ASSERT_EQ(buf.batches.size(), 3u);
    for (size_t b = 0; b < 3; b++) {
      int upper = 0, lower = 0;
      for (const LineVertex &v : batch_vertices(buf, b)) {
        if (b == 0) {
          EXPECT_NEAR(torus_cos_v(v.p), 0.0f, 0.01f);
        } else if (b == 1) {
          EXPECT_NEAR(torus_cos_v(v.p), h_cos_v, 0.01f);
        } else {
          EXPECT_NEAR(v.p.x, 0.3f, 1e-4f);
        }
        (v.p.z > 0 ? upper : lower)++;
      }
      EXPECT_GT(upper, 50);
      if (hidden) {
        EXPECT_GT(lower, 50);
      } else {
        // A triangle reaching the upper half from below may still be drawn.
        EXPECT_LT(lower, upper / 20);
      }
    }
  }
}

TEST(CurvatureZeroPass, FollowsTheCurrentCurvatures) {
  Scene s = torus_scene();
  s.opts.draw_k_zero = 1;
  LineContext ctx = s.context();
  LineBuffer before, after;
  curvature_zero_pass(ctx, before, LineBatch(), true);
  for (float &k : s.mesh.k2) k = 1.0f;  // K > 0 everywhere now
  curvature_zero_pass(ctx, after, LineBatch(), true);
  EXPECT_GT(before.batches[0].count, 0u);
  EXPECT_EQ(after.batches[0].count, 0u);
}

TEST(BoundaryPass, EdgesWithoutAFaceAcross) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "visible");
    const Color color = hidden ? Color(0.6f, 0.6f, 0.6f) : Color(0.05f, 0.05f, 0.05f);
    const float width = hidden ? 1.5f : 2.5f;
    DrawOptions opts;
    View view;
    LineScratch scratch;
    ViewFields fields;

    // The tables the pass reads, as prepare_for_drawing leaves them.
    Polyx tri = shapes::triangle();
    tri.ensure_across_edge();
    LineContext ctx{tri, opts, view, fields, scratch, Color(0, 0, 1)};
    LineBuffer buf;
    boundary_pass(ctx, buf, style_of_width(7.0f), hidden);
    ASSERT_EQ(buf.batches.size(), 1u);
    EXPECT_FLOAT_EQ(buf.batches[0].width, width);
    EXPECT_FALSE(buf.batches[0].depth_mask);
    EXPECT_FLOAT_EQ(ctx.line_color.b, 1.0f);
    const int order[] = {1, 2, 2, 0, 0, 1};
    ASSERT_EQ(buf.vertices.size(), 6u);
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(buf.vertices[i].p, tri.vertices[order[i]]) << i;
      expect_rgba(buf.vertices[i], color, 1.0f);
    }

    // Two triangles: the shared edge 1-2 is not a boundary.
    Polyx two = shapes::two_triangles();
    two.ensure_across_edge();
    LineContext ctx2{two, opts, view, fields, scratch, Color()};
    LineBuffer buf2;
    boundary_pass(ctx2, buf2, LineBatch(), hidden);
    ASSERT_EQ(buf2.vertices.size(), 8u);
    for (size_t i = 0; i < 8; i += 2) {
      const point &a = buf2.vertices[i].p, &b = buf2.vertices[i + 1].p;
      EXPECT_FALSE((a == two.vertices[1] && b == two.vertices[2]) ||
                   (a == two.vertices[2] && b == two.vertices[1]));
    }
  }
}

TEST(BoundaryPass, ClosedMeshesHaveNone) {
  DrawOptions opts;
  View view;
  LineScratch scratch;
  ViewFields fields;
  for (Polyx mesh : {shapes::tetrahedron(), shapes::sphere(1, 8, 12), shapes::torus(2, 1, 8, 6)}) {
    mesh.ensure_across_edge();
    LineContext ctx{mesh, opts, view, fields, scratch, Color()};
    LineBuffer buf;
    boundary_pass(ctx, buf, LineBatch(), false);
    ASSERT_EQ(buf.batches.size(), 1u);
    EXPECT_EQ(buf.batches[0].count, 0u);
  }
}

}  // namespace
