#include "lines/line_pass.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <tuple>

#include "lines/draw_options.h"
#include "mesh/Polyx.h"
#include "tests/support/alloc_failures.h"
#include "tests/support/compare.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;
using namespace orvex;

namespace {

Polyx &torus() { return shapes::line_torus(); }

// The torus seen obliquely, with a feature scale of `fs`.
View torus_view(float fs = 0.05f) {
  View view;
  view.viewpos = point(0.3f, -3.0f, 2.0f);
  view.feature_scale = fs;
  return view;
}

struct Style {
  float r, g, b, width;
  bool operator<(const Style &o) const {
    return std::tie(r, g, b, width) < std::tie(o.r, o.g, o.b, o.width);
  }
};

// The (colour, width) pairs of the non-empty batches, in drawing order.
std::vector<Style> styles(const LineBuffer &buf) {
  // The colour is read from the first vertex of a batch and stands for the whole batch; the width
  // is stored on the batch itself.
  std::vector<Style> out;
  for (const LineBatch &b : buf.batches) {
    // A kind of line that finds nothing can still leave a batch behind. It has no first vertex of
    // its own to read, and an empty batch at the end of the buffer would index past the vertices.
    if (b.count == 0) continue;
    const float *c = buf.vertices[b.first].rgba;
    out.push_back({c[0], c[1], c[2], b.width});
  }
  return out;
}

// Every call starts from a new LinePassState, so nothing carries over between two calls in one
// test. Lines in before_mesh or after_textured do not show up here.
std::vector<Style> pass_styles(const DrawOptions &o, const View &view = torus_view()) {
  LinePassState state;
  build_line_pass(torus(), o, view, state);
  return styles(state.after_mesh);
}

}  // namespace

// Both contour kinds are on by default, so they have to be switched off to get an empty pass. The
// per-vertex fields must be filled even then.
TEST(LinePass, NothingOnDrawsNoLinesButComputesTheFields) {
  DrawOptions o;
  o.draw_occluding_contours = o.draw_suggestive_contours = 0;
  LinePassState state;
  build_line_pass(torus(), o, torus_view(), state);
  EXPECT_EQ(state.before_mesh.vertices.size() + state.after_mesh.vertices.size() +
                state.after_textured.vertices.size(),
            0u);
  EXPECT_EQ(state.fields.view_cos.size(), torus().vertices.size());
  EXPECT_EQ(state.fields.radial_curv.size(), torus().vertices.size());
  EXPECT_FALSE(state.textured);
}

TEST(LinePass, ColoursOfTheDefaultLines) {
  DrawOptions o;
  // Suggestive contours, then occluding contours, both black at 2.5.
  EXPECT_EQ(pass_styles(o).size(), 2u);
  for (const Style &s : pass_styles(o)) {
    EXPECT_EQ(s.r + s.g + s.b, 0.0f);
    EXPECT_EQ(s.width, 2.5f);
  }
  o.draw_in_color = 1;
  const std::vector<Style> colored = pass_styles(o);
  ASSERT_EQ(colored.size(), 2u);
  EXPECT_EQ(colored[0].b, 0.8f);  // suggestive (0, 0, 0.8)
  EXPECT_EQ(colored[1].g, 0.6f);  // occluding (0, 0.6, 0)
}

TEST(LinePass, CurvatureZeroLinesAreRedEitherWay) {
  for (int color : {0, 1}) {
    DrawOptions o;
    o.draw_occluding_contours = o.draw_suggestive_contours = 0;
    // The torus has K = 0 circles but a mean curvature that never vanishes.
    o.draw_k_zero = o.draw_h_zero = 1;
    o.draw_in_color = color;
    const std::vector<Style> s = pass_styles(o);
    // Both kinds are on, but the one for H finds no zero crossing and styles() drops its empty
    // batch, which leaves the K lines alone.
    ASSERT_EQ(s.size(), 1u) << color;
    for (const Style &k : s) EXPECT_TRUE(k.r == 1 && k.g == 0 && k.b == 0 && k.width == 2);
  }
}

TEST(LinePass, UntrimmedSuggestiveContoursGetALightUnderlay) {
  DrawOptions o;
  o.draw_occluding_contours = 0;
  o.trim_sc = 0;
  const std::vector<Style> s = pass_styles(o);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].r, 0.6f);
  EXPECT_EQ(s[0].width, 1.5f);
  EXPECT_EQ(s[1].r, 0.0f);
  EXPECT_EQ(s[1].width, 2.5f);
  // With hidden lines on there is no underlay.
  o.draw_hidden_lines = 1;
  for (const Style &h : pass_styles(o))
    EXPECT_NE(h.width == 1.5f && h.r == 0.6f && h.g == 0.6f, true);
}

TEST(LinePass, PrincipalHighlightsAreWhiteOnAGreyOrLitMesh) {
  DrawOptions o;
  o.draw_occluding_contours = o.draw_suggestive_contours = 0;
  o.draw_principal_highlights_r = 1;
  o.trim_ph = 0;
  const View view = torus_view(1);  // a threshold of 0.04 that the torus exceeds
  const std::vector<Style> plain = pass_styles(o, view);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plain[0].r, 0.0f);
  o.lighting_style = LightingStyle::lambertian;
  const std::vector<Style> lit = pass_styles(o, view);
  ASSERT_FALSE(lit.empty());
  EXPECT_EQ(lit[0].r, 1.0f);
}

TEST(LinePass, HiddenStepsAreUndepthTestedAndCarryColoursOver) {
  DrawOptions o;
  o.draw_hidden_lines = 1;
  o.draw_apparent_ridges = 1;
  o.draw_suggestive_highlights = 1;
  o.trim_sh = 0;
  o.lighting_style = LightingStyle::lambertian;
  LinePassState state;
  build_line_pass(torus(), o, torus_view(), state);
  std::vector<const LineBatch *> hidden;
  for (const LineBatch &b : state.after_mesh.batches)
    if (!b.depth_test && b.count > 0) hidden.push_back(&b);
  ASSERT_GE(hidden.size(), 4u);
  const LineBuffer &buf = state.after_mesh;
  // Apparent ridges first, 0.75 grey on a lit mesh, at the width 1 left by H1.
  EXPECT_EQ(hidden[0]->width, 1.0f);
  EXPECT_FLOAT_EQ(buf.vertices[hidden[0]->first].rgba[0], 0.75f);
  // The hidden contours inherit the 0.75 grey that the highlights left.
  const LineBatch *last = hidden.back();
  EXPECT_EQ(last->width, 1.5f);
  EXPECT_FLOAT_EQ(buf.vertices[last->first].rgba[0], 0.75f);
  for (const LineBatch &b : state.after_mesh.batches) EXPECT_FALSE(b.depth_mask);
}

TEST(LinePass, TextureMappingReplacesTheVisibleContours) {
  DrawOptions o;
  o.texture_mapping = 1;
  LinePassState state;
  build_line_pass(torus(), o, torus_view(), state);
  EXPECT_TRUE(state.textured);
  // The two default contour kinds would otherwise give two styles here. Empty batches may remain,
  // since styles() skips them.
  EXPECT_TRUE(styles(state.after_mesh).empty());
}

TEST(LinePass, BoundariesComeAfterTheTexturedLines) {
  // A torus is closed and has no boundary, so this test needs an open mesh. Six cells along each
  // of the four sides make 4 * 6 = 24 boundary edges, and each edge is a line of two vertices, 48
  // in all.
  Polyx grid = shapes::grid(6, 6, 0.2f);
  grid.ensure_strips();
  grid.ensure_curv_derivs();
  DrawOptions o;
  o.draw_boundaries = 1;
  LinePassState state;
  build_line_pass(grid, o, torus_view(), state);
  ASSERT_EQ(state.after_textured.batches.size(), 1u);
  EXPECT_EQ(state.after_textured.batches[0].count, 2u * 24u);  // 24 boundary edges
  EXPECT_EQ(state.after_textured.batches[0].width, 2.5f);
}

namespace {

// A torus large enough for the walks to run on several threads.
const Polyx &big_torus() {
  static const Polyx big = [] {
    Polyx t = shapes::torus(1.0f, 0.4f, 256, 128);
    t.ensure_strips();
    t.ensure_curv_derivs();
    t.ensure_vertex_faces();
    return t;
  }();
  return big;
}

DrawOptions every_kind() {
  DrawOptions o;
  o.draw_exterior_silhouette = o.draw_suggestive_highlights = 1;
  o.draw_principal_highlights_r = o.draw_principal_highlights_v = 1;
  o.draw_ridges = o.draw_valleys = o.draw_apparent_ridges = 1;
  o.draw_k_zero = o.draw_h_zero = o.draw_dwkr = 1;
  o.draw_boundaries = o.draw_isophotes = o.draw_topo_lines = 1;
  o.draw_hidden_lines = 1;
  return o;
}

LinePassState pass_at(int threads, Polyx &mesh) {
  return thread_count::with(threads, [&] {
    LinePassState state;
    build_line_pass(mesh, every_kind(), torus_view(), state);
    return state;
  });
}

void expect_same_pass(const LinePassState &a, const LinePassState &b, int threads) {
  for (const auto member :
       {&LinePassState::before_mesh, &LinePassState::after_mesh, &LinePassState::after_textured}) {
    const LineBuffer &x = a.*member, &y = b.*member;
    EXPECT_TRUE(compare::same_bits(x.vertices, y.vertices)) << threads;
    ASSERT_EQ(x.batches.size(), y.batches.size()) << threads;
    for (size_t i = 0; i < x.batches.size(); i++) {
      EXPECT_EQ(x.batches[i].first, y.batches[i].first) << threads << " batch " << i;
      EXPECT_EQ(x.batches[i].count, y.batches[i].count) << threads << " batch " << i;
    }
  }
}

}  // namespace

// Every kind at once, with isophotes and topographic lines, on a mesh large
// enough for the walks to run on several threads: the same batches and the
// same bits at any thread count.
TEST(LinePass, EveryKindGivesTheSameBitsOnAnyThreadCount) {
  Polyx mesh = big_torus();
  const LinePassState serial = pass_at(thread_count::kSerial, mesh);
  ASSERT_GT(serial.after_mesh.vertices.size(), 10000u);
  for (int threads : thread_count::kParallel)
    expect_same_pass(serial, pass_at(threads, mesh), threads);
}

// Memory that runs out in a walk of the pass reaches the caller as
// bad_alloc once the walks have stopped, with the mesh as it was; the next
// pass draws everything.
TEST(LinePass, RunningOutOfMemoryInTheWalksLeavesTheMeshAsItWas) {
  const Polyx &before = big_torus();
  Polyx mesh = before;
  const LinePassState reference = pass_at(thread_count::kSerial, mesh);
  for (int threads : thread_count::kParallel) {
    {
      const thread_count::Scoped scoped(threads);
      const alloc_failures::InsideLoops failing(2);
      LinePassState state;
      EXPECT_THROW(build_line_pass(mesh, every_kind(), torus_view(), state), std::bad_alloc);
      ASSERT_TRUE(failing.failed()) << "no allocation failed: the test shows nothing";
    }
    EXPECT_TRUE(compare::same_bits(mesh.vertices, before.vertices));
    EXPECT_EQ(mesh.faces, before.faces);
    EXPECT_EQ(mesh.strips, before.strips);
    EXPECT_EQ(mesh.vertex_faces, before.vertex_faces);
    EXPECT_TRUE(compare::same_bits(mesh.normals, before.normals));
    EXPECT_TRUE(compare::same_bits(mesh.k1, before.k1) && compare::same_bits(mesh.k2, before.k2));
    EXPECT_TRUE(compare::same_bits(mesh.dir1, before.dir1) &&
                compare::same_bits(mesh.dir2, before.dir2));
    EXPECT_TRUE(compare::same_bits(mesh.curv_deriv, before.curv_deriv));
    expect_same_pass(reference, pass_at(threads, mesh), threads);
  }
}
