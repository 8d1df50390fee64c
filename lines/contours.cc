/*
 * Records zero sets of per-vertex fields, and the mesh's open edges, as batches of line vertices.
 * Each pass copies the caller's style, overrides what it needs, names the kind and emits between
 * begin() and end(). The zero-set passes share one extraction, draw_zero_lines, and differ in the
 * field they contour, the test fields, and the culling, interpolation, fade and trim arguments.
 * Some passes also set ctx.line_color and leave it changed for whatever runs next.
 */
#include "lines/contours.h"

#include <vector>

#include "lines/zero_lines.h"

namespace orvex {

using namespace polyx;

namespace {

// Stands in for a test field where a pass has none; its static storage outlives every walk.
const std::vector<float> kNoTest;

LineBatch lines_batch(const LineBatch &style) {
  LineBatch b = style;
  b.primitive = LineBatch::kLines;
  return b;
}

}  // namespace

float suggestive_fade(float feature_scale) { return 0.03f / (feature_scale * feature_scale); }

void occluding_contours(LineContext &ctx, LineBuffer &out, const LineBatch &style, bool hidden) {
  const bool trim = !hidden || ctx.opts.trim_inside_contours;
  LineBatch b = lines_batch(style);
  b.kind = LineKind::occluding_contours;
  out.begin(b);
  draw_zero_lines(ctx, out, ctx.fields.view_cos, ctx.fields.radial_curv, kNoTest, false, false,
                  0.0f, trim);
  out.end();
}

void suggestive_contours(LineContext &ctx, LineBuffer &out, const LineBatch &style, bool hidden) {
  const DrawOptions &o = ctx.opts;
  const bool trim = !hidden || o.trim_sc;
  // Without the trim there is no cut to fade towards, so the fade is switched off with it.
  const float fade = (o.fade_lines && trim) ? suggestive_fade(ctx.view.feature_scale) : 0.0f;
  LineBatch b = lines_batch(style);
  b.kind = LineKind::suggestive_contours;
  out.begin(b);
  draw_zero_lines(ctx, out, ctx.fields.radial_curv, ctx.fields.sc_test_value,
                  ctx.fields.sc_test_weight, !hidden, o.hermite_interp, fade, trim);
  out.end();
}

void suggestive_contour_underlay(LineContext &ctx, LineBuffer &out, const LineBatch &style) {
  LineBatch b = lines_batch(style);
  b.kind = LineKind::suggestive_contour_underlay;
  out.begin(b);
  // Field and interpolation setting match suggestive_contours, so both trace the same curve;
  // changing one alone would pull the underlay away from the lines above it.
  draw_zero_lines(ctx, out, ctx.fields.radial_curv, ctx.fields.sc_test_value,
                  ctx.fields.sc_test_weight, true, ctx.opts.hermite_interp, 0.0f, false);
  out.end();
}

void suggestive_highlights(LineContext &ctx, LineBuffer &out, const LineBatch &style, bool hidden) {
  const DrawOptions &o = ctx.opts;
  // Unlike in suggestive_contours, the fade here does not depend on the trim.
  const float fade = o.fade_lines ? suggestive_fade(ctx.view.feature_scale) : 0.0f;
  LineBatch b = lines_batch(style);
  b.kind = LineKind::suggestive_highlights;
  out.begin(b);
  draw_zero_lines(ctx, out, ctx.fields.radial_curv, ctx.fields.sh_test_value,
                  ctx.fields.sc_test_weight, !hidden, o.hermite_interp, fade, o.trim_sh);
  out.end();
}

void curvature_zero_pass(LineContext &ctx, LineBuffer &out, const LineBatch &style, bool hidden) {
  const DrawOptions &o = ctx.opts;
  const Polyx &mesh = ctx.mesh;
  ctx.line_color = hidden ? Color(1.0f, 0.5f, 0.5f) : Color(1.0f, 0.0f, 0.0f);
  LineBatch b = lines_batch(style);
  b.width = hidden ? 1.0f : 2.0f;
  const bool cull = !hidden;

  // Built afresh each call so the lines always follow the current curvatures;
  // the arrays keep their capacity across frames.
  if (o.draw_k_zero) {
    std::vector<float> &field = ctx.scratch.k_field;
    field.resize(mesh.k1.size());
    for (size_t i = 0; i < field.size(); i++) field[i] = mesh.k1[i] * mesh.k2[i];
    b.kind = LineKind::k_zero;
    out.begin(b);
    draw_zero_lines(ctx, out, field, kNoTest, kNoTest, cull, false, 0.0f, false);
    out.end();
  }
  if (o.draw_h_zero) {
    // H has its own array, so filling it leaves the K values intact for a walk that may still be
    // pending. Curvatures 2 and -2 give H = 0 but K = -4.
    std::vector<float> &field = ctx.scratch.h_field;
    field.resize(mesh.k1.size());
    for (size_t i = 0; i < field.size(); i++) field[i] = (mesh.k1[i] + mesh.k2[i]) * 0.5f;
    b.kind = LineKind::h_zero;
    out.begin(b);
    draw_zero_lines(ctx, out, field, kNoTest, kNoTest, cull, false, 0.0f, false);
    out.end();
  }
  if (o.draw_dwkr) {
    b.kind = LineKind::dwkr;
    out.begin(b);
    // The test value itself is contoured at zero, so the threshold must already be part of the
    // field.
    draw_zero_lines(ctx, out, ctx.fields.sc_test_value, kNoTest, kNoTest, cull, false, 0.0f, false);
    out.end();
  }
}

void exterior_silhouette_pass(LineContext &ctx, LineBuffer &out, const LineBatch &style) {
  ctx.line_color = Color(0.0f, 0.0f, 0.0f);
  LineBatch b = lines_batch(style);
  b.width = 6.0f;
  // The mesh is drawn later, and depth written by these wide strokes could hide parts of it.
  b.depth_mask = false;
  b.kind = LineKind::exterior_silhouette;  // also names the dots copied below
  out.begin(b);
  const int walk =
      draw_zero_lines(ctx, out, ctx.fields.view_cos, kNoTest, kNoTest, false, false, 0.0f, false);
  out.end();

  // The dots close the joints between the thick strokes; the same zero set
  // again, so its points are copied rather than extracted a second time.
  const size_t first = out.batches.back().first, count = out.batches.back().count;
  b.primitive = LineBatch::kPoints;
  b.point_smooth = true;
  b.blend = true;
  out.begin(b);
  // A deferred walk may not have produced its vertices yet, so it is repeated by its index instead
  // of copied from out.
  if (ctx.scratch.walk.deferred) {
    repeat_walk_points(ctx.scratch.walk, walk, out);
  } else {
    // Reserving first keeps the source elements in place while they are copied.
    out.vertices.reserve(out.vertices.size() + count);
    // With first = 10 and count = 4, vertices 10 to 13 are appended again; count was fixed
    // beforehand, so the growing array does not extend the loop.
    for (size_t i = 0; i < count; i++) out.vertices.push_back(out.vertices[first + i]);
  }
  out.end();
}

void boundary_pass(LineContext &ctx, LineBuffer &out, const LineBatch &style, bool hidden) {
  const Polyx &mesh = ctx.mesh;
  const Color c = hidden ? Color(0.6f, 0.6f, 0.6f) : Color(0.05f, 0.05f, 0.05f);
  LineBatch b = lines_batch(style);
  b.width = hidden ? 1.5f : 2.5f;
  b.kind = LineKind::boundaries;
  out.begin(b);
  for (size_t f = 0; f < mesh.faces.size(); f++) {
    const Face &face = mesh.faces[f];
    for (int j = 0; j < 3; j++) {
      // Entry j is the neighbour across the edge opposite corner j, so j = 2 stands for the edge
      // from corner 0 to corner 1. Each open edge must add exactly two vertices, or later pairs
      // would join the wrong points.
      if (mesh.face_across_edge[f][j] >= 0) continue;
      out.add(mesh.vertices[face[(j + 1) % 3]], c, 1.0f);
      out.add(mesh.vertices[face[(j + 2) % 3]], c, 1.0f);
    }
  }
  out.end();
}

}  // namespace orvex
