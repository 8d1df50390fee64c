#include "lines/view_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lines/draw_options.h"
#include "lines/view.h"
#include "mesh/Polyx.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

namespace {

// What the fields read, as prepare_for_drawing leaves it for apparent ridges.
Polyx with_geometry(Polyx m) {
  set_verbose(0);
  m.ensure_curv_derivs();
  m.ensure_vertex_faces();
  return m;
}

// No line kind asks for more than view_cos and radial_curv.
DrawOptions plain_options() {
  DrawOptions opts;
  opts.draw_occluding_contours = 0;
  opts.draw_suggestive_contours = 0;
  return opts;
}

View view_from(const point &viewpos) {
  View view;
  view.viewpos = viewpos;
  view.feature_scale = 1;
  return view;
}

vec unit_view(const View &view, const Polyx &m, int i) {
  return normalized(view.viewpos - m.vertices[i]);
}

// A sphere of radius 2 seen from outside: n.v peaks at the vertex nearest
// the camera, the radial curvature is sin^2 / r, and with constant
// curvature DwKr vanishes, leaving the tests at minus the thresholds.
TEST(ViewFields, SphereSeenFromOutside) {
  const float r = 2.0f;
  Polyx m = with_geometry(shapes::sphere(r, 60, 120));
  DrawOptions opts = plain_options();
  View view = view_from(point(0.5f, -6, 4));
  opts.draw_suggestive_contours = 1;
  opts.draw_suggestive_highlights = 1;
  view.feature_scale = 0.5f;  // sc = 0.01 / 0.25, sh = 0.02 / 0.25
  ViewFields f;
  compute_view_fields(m, opts, view, f);
  const int nv = (int)m.vertices.size();
  ASSERT_EQ((int)f.view_cos.size(), nv);

  int nearest = 0;
  for (int i = 1; i < nv; i++)
    if (dist2(m.vertices[i], view.viewpos) < dist2(m.vertices[nearest], view.viewpos)) nearest = i;
  EXPECT_GT(f.view_cos[nearest], 0.999f);
  EXPECT_GE(f.view_cos[nearest], *std::max_element(f.view_cos.begin(), f.view_cos.end()) - 1e-5f);

  for (int i = 0; i < nv; i++) {
    const float c = f.view_cos[i];
    EXPECT_NEAR(f.radial_curv[i], (1 - c * c) / r, 0.02f / r) << i;
    EXPECT_EQ(f.sc_test_weight[i], c);
    if (c > 0.2f) {
      EXPECT_NEAR(f.sc_test_value[i], -0.04f * c, 0.01f) << i;
      EXPECT_NEAR(f.sh_test_value[i], -0.08f * c, 0.01f) << i;
    }
  }
}

// On a sphere the curvature seen through the view projection is stretched
// by 1 / |n.v| along the tangential view direction: Q Q^T has the largest
// eigenvalue 1 / (r n.v)^2 there.
TEST(ViewFields, ApparentCurvatureOfASphere) {
  const float r = 2.0f;
  Polyx m = with_geometry(shapes::sphere(r, 60, 120));
  DrawOptions opts = plain_options();
  View view = view_from(point(0.5f, -6, 4));
  opts.draw_apparent_ridges = 1;
  ViewFields f;
  compute_view_fields(m, opts, view, f);

  // The derivative along the direction, against a central difference of the
  // exact 1 / (r n.v)^2 over the sphere, divided by |n.v| as the field is.
  auto exact = [&](const point &y) {
    const float c = dot(normalized(y), normalized(view.viewpos - y));
    return 1 / (r * r * c * c);
  };
  std::vector<float> ratios;
  for (int i = 0; i < (int)m.vertices.size(); i++) {
    const float c = f.view_cos[i];
    if (c < 0.3f || c > 0.9f) continue;
    EXPECT_NEAR(f.view_curv_max[i] * r * r * c * c, 1.0f, 0.05f) << i;
    const vec w = unit_view(view, m, i);
    const float u1 = dot(w, m.dir1[i]), u2 = dot(w, m.dir2[i]);
    const float along =
        (f.view_curv_dir[i][0] * u1 + f.view_curv_dir[i][1] * u2) / std::sqrt(u1 * u1 + u2 * u2);
    EXPECT_NEAR(std::fabs(along), 1.0f, 1e-3f) << i;

    const vec t = f.view_curv_dir[i][0] * m.dir1[i] + f.view_curv_dir[i][1] * m.dir2[i];
    const float h = 1e-2f;
    const point x = m.vertices[i];
    const float d =
        (exact(normalized(x + h * t) * r) - exact(normalized(x - h * t) * r)) / (2 * h) / c;
    if (std::fabs(d) > 0.05f) ratios.push_back(f.view_curv_deriv[i] / d);
  }
  ASSERT_GT(ratios.size(), 500u);
  std::sort(ratios.begin(), ratios.end());
  EXPECT_NEAR(ratios[ratios.size() / 2], 1.0f, 0.1f);
  EXPECT_NEAR(ratios[ratios.size() / 10], 1.0f, 0.3f);
  EXPECT_NEAR(ratios[ratios.size() * 9 / 10], 1.0f, 0.3f);
}

TEST(ViewFields, VertexWithoutCrossedFacesHasZeroDerivative) {
  Polyx m = shapes::sphere(1, 8, 16);
  // Added before with_geometry, so that the curvature arrays are computed with this vertex already
  // in the mesh.
  m.vertices.push_back(point(0, 0, 3));  // in no face
  m = with_geometry(m);
  DrawOptions opts = plain_options();
  View view = view_from(point(0.5f, -4, 2));
  opts.draw_apparent_ridges = 1;
  ViewFields f;
  compute_view_fields(m, opts, view, f);
  // Exact equality also rejects a NaN, which an average over no faces could give.
  EXPECT_EQ(f.view_curv_deriv.back(), 0.0f);
}

// One combination of flags and the groups of arrays it should fill; view_cos and radial_curv are
// expected in every case.
struct FlagCase {
  const char *name;
  int suggestive, highlights, dwkr, apparent;
  bool sc_written, sh_written, apparent_written;
};

// Arrays a frame does not ask for keep what they held, size included.
TEST(ViewFields, WritesOnlyTheArraysAskedFor) {
  const FlagCase cases[] = {
      {"nothing", 0, 0, 0, 0, false, false, false},
      {"suggestive_contours", 1, 0, 0, 0, true, false, false},
      {"dwkr", 0, 0, 1, 0, true, false, false},
      {"suggestive_highlights", 0, 1, 0, 0, true, true, false},
      {"apparent_ridges", 0, 0, 0, 1, false, false, true},
  };
  Polyx m = with_geometry(shapes::sphere(1, 8, 16));
  const size_t nv = m.vertices.size();
  const std::vector<float> sentinel(3, 42.0f);
  const std::vector<std::array<float, 2>> sentinel2(3, {42.0f, 42.0f});
  for (const FlagCase &k : cases) {
    SCOPED_TRACE(k.name);
    DrawOptions opts = plain_options();
    View view = view_from(point(0.5f, -4, 2));
    opts.draw_suggestive_contours = k.suggestive;
    opts.draw_suggestive_highlights = k.highlights;
    opts.draw_dwkr = k.dwkr;
    opts.draw_apparent_ridges = k.apparent;
    ViewFields f;
    f.sc_test_value = f.sc_test_weight = f.sh_test_value = sentinel;
    f.view_curv_max = f.view_curv_deriv = sentinel;
    f.view_curv_dir = sentinel2;
    compute_view_fields(m, opts, view, f);
    EXPECT_EQ(f.view_cos.size(), nv);
    EXPECT_EQ(f.radial_curv.size(), nv);
    EXPECT_EQ(f.sc_test_value.size() == nv, k.sc_written);
    EXPECT_EQ(f.sc_test_weight.size() == nv, k.sc_written);
    EXPECT_EQ(f.sh_test_value.size() == nv, k.sh_written);
    EXPECT_EQ(f.view_curv_max.size() == nv, k.apparent_written);
    EXPECT_EQ(f.view_curv_dir.size() == nv, k.apparent_written);
    EXPECT_EQ(f.view_curv_deriv.size() == nv, k.apparent_written);
    if (!k.sc_written) {
      EXPECT_EQ(f.sc_test_value, sentinel);
      EXPECT_EQ(f.sc_test_weight, sentinel);
    }
    if (!k.sh_written) {
      EXPECT_EQ(f.sh_test_value, sentinel);
    }
    if (!k.apparent_written) {
      EXPECT_EQ(f.view_curv_max, sentinel);
      EXPECT_EQ(f.view_curv_dir, sentinel2);
      EXPECT_EQ(f.view_curv_deriv, sentinel);
    }
  }
}

// Texture-mapped strokes scale DwKr by sin^2 of the view angle before the
// thresholds are taken off.
TEST(ViewFields, TextureMappingScalesDwKrBySinSquared) {
  // A torus, because on a sphere DwKr vanishes and scaling it would change nothing.
  Polyx m = with_geometry(shapes::torus(1.0f, 0.4f, 80, 40));
  DrawOptions opts = plain_options();
  View view = view_from(point(0.3f, -3, 2));
  opts.draw_suggestive_contours = 1;
  opts.draw_suggestive_highlights = 1;
  view.feature_scale = 0.5f;
  // Thresholds are divided by feature_scale squared, 0.5 * 0.5 = 0.25, and weighted by n.v when
  // taken off.
  const float sc = opts.sc_thresh / 0.25f, sh = opts.sh_thresh / 0.25f;
  ViewFields plain, textured;
  compute_view_fields(m, opts, view, plain);
  opts.texture_mapping = 1;
  compute_view_fields(m, opts, view, textured);
  int changed = 0;
  for (size_t i = 0; i < m.vertices.size(); i++) {
    const float c = plain.view_cos[i];
    const float s2 = 1 - c * c;
    // Adding the threshold term back recovers the unscaled DwKr from the plain run.
    const float dwkr = plain.sc_test_value[i] + sc * c;
    const float tol = 1e-4f * (1 + std::fabs(dwkr));
    EXPECT_NEAR(textured.sc_test_value[i] + sc * c, dwkr * s2, tol) << i;
    // The highlight value is -DwKr - sh * c, hence the flipped signs to get DwKr back.
    EXPECT_NEAR(-textured.sh_test_value[i] - sh * c, dwkr * s2, tol) << i;
    EXPECT_EQ(textured.view_cos[i], c);
    // The two runs differ by DwKr * c^2; counting clear differences keeps the test from passing on
    // values near zero.
    if (std::fabs(textured.sc_test_value[i] - plain.sc_test_value[i]) > 0.1f) changed++;
  }
  EXPECT_GT(changed, 100);
}

}  // namespace
