#include "lines/isophotes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lines/view.h"
#include "lines/zero_lines.h"
#include "tests/support/compare.h"
#include "tests/support/line_checks.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

namespace {

constexpr float kPi = 3.14159265f;

// Column-major rotations by `degrees` about x and about y, with a translation.
Xform rotation_x(float degrees, const vec &t = vec()) {
  const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
  return Xform{{1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, t.x, t.y, t.z, 1}};
}
Xform rotation_y(float degrees, const vec &t = vec()) {
  const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
  return Xform{{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, t.x, t.y, t.z, 1}};
}

// A sphere of radius 1 about `center`, every vertex facing the viewer.
struct Scene {
  Polyx mesh;
  DrawOptions opts;
  View view;
  LineScratch scratch;
  ViewFields fields;
  LineBuffer out;
  std::vector<float> field;

  Scene(int rings, int segments, const point &center = point()) {
    mesh = shapes::sphere(1.0f, rings, segments);
    for (point &p : mesh.vertices) p += center;
    mesh.ensure_strips();
    mesh.ensure_normals();
    mesh.ensure_bounding_sphere();  // the topographic lines' span
    fields.view_cos.assign(mesh.vertices.size(), 1.0f);
  }
  // The light follows the options and the view, as make_view gives it.
  LineContext ctx() {
    view.light = light_vector(opts.light_direction, opts.light_on_camera != 0, view.xf);
    return LineContext{mesh, opts, view, fields, scratch, Color()};
  }
};

// Levels are drawn opaque.
void expect_color(const LineVertex &v, const Color &c) { compare::expect_rgba(v, c, 1.0f); }

TEST(Isophotes, LightVectorOfTheShading) {
  // Panel light turned 60 degrees about x: its third column (0, -sin, cos).
  // On the camera, with xf turning 30 degrees about y (and moving): the
  // camera's direction brought back by the transpose of that turn.
  const float s60 = std::sin(60 * kPi / 180), c60 = std::cos(60 * kPi / 180);
  const float s30 = std::sin(30 * kPi / 180), c30 = std::cos(30 * kPi / 180);
  struct Case {
    bool panel_turned, on_camera;
    vec expected;
  };
  for (const Case &c :
       {Case{false, false, vec(0, 0, 1)}, Case{true, false, vec(0, -s60, c60)},
        Case{false, true, vec(-s30, 0, c30)}, Case{true, true, vec(-s30 * c60, -s60, c30 * c60)}}) {
    DrawOptions opts;
    if (c.panel_turned) {
      const Xform m = rotation_x(60);
      for (int i = 0; i < 16; i++) opts.light_direction[i] = (float)m[i];
    }
    opts.light_on_camera = c.on_camera;
    const Xform xf = rotation_y(30, vec(0.5f, -1, -4));
    const vec l = make_view(xf, opts, 1.0f, 0, 0, point()).light;
    EXPECT_NEAR(l.x, c.expected.x, 1e-6f) << c.panel_turned << c.on_camera;
    EXPECT_NEAR(l.y, c.expected.y, 1e-6f) << c.panel_turned << c.on_camera;
    EXPECT_NEAR(l.z, c.expected.z, 1e-6f) << c.panel_turned << c.on_camera;
  }
}

TEST(Isophotes, SphereIsophotesLieOnCirclesOfConstantBrightness) {
  // N = 20 levels n . l = k / 20, k = 0 .. 19, then k = -1 .. -19, each in
  // its own batch; every end point's direction from the centre within 0.005
  // of its level (levels are 0.05 apart), on a 40 x 80 sphere. The light
  // is on the camera, so l = (-sin 30, 0, cos 30) in mesh space.
  for (const bool in_color : {false, true}) {
    Scene s(40, 80, point(1, 2, 3));
    s.opts.draw_in_color = in_color;
    s.view.xf = rotation_y(30, vec(0, 0, -5));
    const vec l(-std::sin(30 * kPi / 180), 0, std::cos(30 * kPi / 180));
    LineBatch style;
    style.blend = true;
    style.depth_mask = false;
    LineContext ctx = s.ctx();
    isophotes(ctx, s.out, style, s.field);
    const int n = 20;
    ASSERT_EQ(s.out.batches.size(), 2u * n - 1);
    const Color light = in_color ? Color(0.4f, 0.8f, 0.4f) : Color(0.6f, 0.6f, 0.6f);
    const Color dark = in_color ? Color(0.6f, 0.9f, 0.6f) : Color(0.7f, 0.7f, 0.7f);
    for (int j = 0; j < 2 * n - 1; j++) {
      const LineBatch &b = s.out.batches[j];
      const float level = j < n ? (float)j / n : -(float)(j - n + 1) / n;
      EXPECT_EQ(b.primitive, LineBatch::kLines);
      EXPECT_EQ(b.width, j == 0 ? 2.0f : 1.0f) << j;
      EXPECT_TRUE(b.blend);
      EXPECT_FALSE(b.depth_mask);
      ASSERT_GT(b.count, 0u) << j;
      EXPECT_EQ(b.count % 2, 0u);
      for (size_t i = b.first; i < b.first + b.count; i++) {
        const LineVertex &v = s.out.vertices[i];
        ASSERT_NEAR(dot(normalized(v.p - point(1, 2, 3)), l), level, 0.005f) << j;
        expect_color(v, j < n ? light : dark);
      }
    }
    EXPECT_FLOAT_EQ(ctx.line_color.g, dark.g);
    EXPECT_EQ(s.field.size(), s.mesh.vertices.size());
  }
}

TEST(Isophotes, OneLevelIsTheTerminatorAlone) {
  Scene s(20, 40);
  s.opts.num_isophotes = 1;
  s.opts.light_on_camera = 0;
  LineContext ctx = s.ctx();
  isophotes(ctx, s.out, LineBatch(), s.field);
  ASSERT_EQ(s.out.batches.size(), 1u);
  EXPECT_EQ(s.out.batches[0].width, 2.0f);
  ASSERT_GT(s.out.vertices.size(), 0u);
  // l = (0, 0, 1): the equator.
  for (const LineVertex &v : s.out.vertices) EXPECT_NEAR(v.p.z, 0.0f, 1e-6f);
}

TEST(TopoLines, PlanesAcrossTheBoundingSphereAlongTheViewAxis) {
  // Level k at depth (k - M / 2 + offset) 2 r / M from the centre c along z,
  // the third row of xf's rotation: (0, sin 40, cos 40) for a turn about x.
  // The field is linear, so end points lie on the planes to rounding.
  struct Case {
    int m;
    float offset;
  };
  for (const Case &k : {Case{20, 0.0f}, Case{7, -0.5f}, Case{1, 0.25f}}) {
    Scene s(20, 40, point(1, 2, 3));
    s.opts.num_topo_lines = k.m;
    s.opts.topo_offset = k.offset;
    s.view.xf = rotation_x(40, vec(0.3f, 0, -6));
    const vec z(0, std::sin(40 * kPi / 180), std::cos(40 * kPi / 180));
    LineContext ctx = s.ctx();
    topo_lines(ctx, s.out, LineBatch(), s.field);
    ASSERT_EQ(s.out.batches.size(), (size_t)k.m);
    ASSERT_FALSE(s.out.vertices.empty());
    const point c = s.mesh.bounding_sphere.center;
    const float r = s.mesh.bounding_sphere.radius;
    for (int j = 0; j < k.m; j++) {
      const LineBatch &b = s.out.batches[j];
      EXPECT_EQ(b.width, 1.0f);
      const float depth = (j - 0.5f * k.m + k.offset) * 2 * r / k.m;
      for (size_t i = b.first; i < b.first + b.count; i++) {
        const LineVertex &v = s.out.vertices[i];
        ASSERT_NEAR(dot(v.p - c, z), depth, 1e-4f) << k.m << " " << j;
        expect_color(v, Color(0.5f, 0.5f, 0.5f));
      }
    }
    // With M even and no offset, level M / 2 passes through the centre.
    if (k.m == 20) {
      EXPECT_GT(s.out.batches[10].count, 0u);
    }
  }
}

// Both families walk all their levels at once, replaying per corner the
// additions that shifting the field in place level by level makes: the
// points are bit for bit those of one walk per level over the shifted array.
TEST(Isophotes, LevelsEqualWalksOverTheFieldShiftedInPlace) {
  for (const bool topo : {false, true}) {
    Scene s(30, 60, point(0.2f, -0.1f, 0.3f));
    s.opts.num_isophotes = 7;
    s.opts.num_topo_lines = 9;
    s.opts.topo_offset = 0.3f;
    s.view.xf = rotation_x(35, vec(0, 0, -6));
    LineContext ctx = s.ctx();
    if (topo)
      topo_lines(ctx, s.out, LineBatch(), s.field);
    else
      isophotes(ctx, s.out, LineBatch(), s.field);

    // The reference: the base field, shifted in place between single walks.
    std::vector<float> field(s.mesh.vertices.size());
    const int n = topo ? s.opts.num_topo_lines : s.opts.num_isophotes;
    const float step = 1.0f / n;
    if (topo) {
      const point c = s.mesh.bounding_sphere.center;
      const vec z((float)s.view.xf[2], (float)s.view.xf[6], (float)s.view.xf[10]);
      const float scale = n * (0.5f / s.mesh.bounding_sphere.radius);
      for (size_t i = 0; i < field.size(); i++)
        field[i] = dot(s.mesh.vertices[i] - c, z) * scale + (0.5f * n - s.opts.topo_offset);
    } else {
      for (size_t i = 0; i < field.size(); i++) field[i] = dot(s.mesh.normals[i], ctx.view.light);
    }
    auto shift = [&](float d) {
      for (float &f : field) f += d;
    };
    LineBuffer reference;
    auto level = [&] {
      reference.begin(LineBatch());
      draw_zero_lines(ctx, reference, field, {}, {}, true, false, 0.0f, false);
      reference.end();
    };
    if (topo) {
      for (int k = 0; k < n; k++) {
        level();
        shift(-1.0f);
      }
    } else {
      for (int k = 0; k < n; k++) {
        if (k > 0) shift(-step);
        level();
      }
      shift((n - 1) * step);
      for (int k = 1; k < n; k++) {
        shift(step);
        level();
      }
    }
    ASSERT_EQ(s.out.batches.size(), reference.batches.size()) << topo;
    ASSERT_GT(reference.vertices.size(), 100u) << topo;
    for (size_t b = 0; b < reference.batches.size(); b++)
      EXPECT_EQ(s.out.batches[b].count, reference.batches[b].count) << topo << " level " << b;
    std::vector<point> got, want;
    for (const LineVertex &v : s.out.vertices) got.push_back(v.p);
    for (const LineVertex &v : reference.vertices) want.push_back(v.p);
    EXPECT_TRUE(compare::same_bits(got, want)) << topo;
  }
}

}  // namespace
