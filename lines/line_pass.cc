#include "lines/line_pass.h"

#include "lines/apparent_ridges.h"
#include "lines/contours.h"
#include "lines/isophotes.h"
#include "lines/line_context.h"
#include "lines/polyx_names.h"
#include "lines/ridges.h"
#include "mesh/Polyx.h"

namespace orvex {

using namespace polyx;

namespace {

const Color kBlack(0, 0, 0);

Color grey(float g) { return Color(g, g, g); }

LineBatch with_width(LineBatch style, float width) {
  style.width = width;
  return style;
}

// The hidden copies of the enabled lines, drawn without depth test before
// the visible ones. Colours not set in plain mode carry over from the step
// before, so the order of the assignments matters.
void hidden_steps(LineContext &ctx, LineBuffer &out, LineBatch style) {
  const DrawOptions &o = ctx.opts;
  const bool color = o.draw_in_color;
  const bool lit = grey_or_lit(o);

  curvature_zero_pass(ctx, out, style, true);  // H1: sets its colour and width 1
  style.width = 1;
  if (o.draw_apparent_ridges) {  // H2
    if (color) {
      ctx.line_color = Color(0.8f, 0.8f, 0.4f);
      style.width = 2;
    } else {
      ctx.line_color = grey(lit ? 0.75f : 0.55f);
    }
    apparent_ridges(ctx, out, style);
  }
  ctx.line_color = grey(0.55f);
  if (o.draw_ridges) {  // H3
    if (color) ctx.line_color = Color(0.72f, 0.6f, 0.72f);
    ridge_lines(ctx, out, with_width(style, 1), true, true);
  }
  if (o.draw_valleys) {  // H4
    if (color) ctx.line_color = Color(0.8f, 0.72f, 0.68f);
    ridge_lines(ctx, out, with_width(style, 1), false, true);
  }
  if (o.draw_principal_highlights_r || o.draw_principal_highlights_v) {  // H5
    ctx.line_color = color ? Color(0.5f, 0, 0) : grey(lit ? 0.75f : 0.55f);
    principal_highlights(ctx, out, with_width(style, 2), o.draw_principal_highlights_r,
                         o.draw_principal_highlights_v, true);
  }
  if (o.draw_suggestive_highlights) {  // H6
    ctx.line_color = color ? Color(0.5f, 0, 0) : grey(lit ? 0.75f : 0.55f);
    suggestive_highlights(ctx, out, with_width(style, 2.5f), true);
  }
  if (o.draw_suggestive_contours) {  // H7
    if (color) ctx.line_color = Color(0.5f, 0.5f, 1);
    suggestive_contours(ctx, out, with_width(style, 1.5f), true);
  }
  if (o.draw_occluding_contours) {  // H8
    if (color) ctx.line_color = Color(0.4f, 0.8f, 0.4f);
    occluding_contours(ctx, out, with_width(style, 1.5f), true);
  }
  if (o.draw_boundaries) boundary_pass(ctx, out, style, true);  // H9
}

// The visible lines, depth-tested against the mesh, up to the place of the
// texture-mapped contours.
void visible_steps(LineContext &ctx, LineBuffer &out, const LineBatch &style) {
  const DrawOptions &o = ctx.opts;
  const bool color = o.draw_in_color;

  curvature_zero_pass(ctx, out, style, false);  // V1
  ctx.line_color = kBlack;
  if (o.draw_apparent_ridges) {  // V2
    ctx.line_color = color ? Color(0.4f, 0.4f, 0) : kBlack;
    apparent_ridges(ctx, out, with_width(style, 2.5f));
  }
  ctx.line_color = kBlack;
  if (o.draw_ridges) {  // V3
    if (color) ctx.line_color = Color(0.3f, 0, 0.3f);
    ridge_lines(ctx, out, with_width(style, 2), true, false);
  }
  if (o.draw_valleys) {  // V4
    if (color) ctx.line_color = Color(0.5f, 0.3f, 0.2f);
    ridge_lines(ctx, out, with_width(style, 2), false, false);
  }
  if (o.draw_principal_highlights_r || o.draw_principal_highlights_v) {  // V5
    ctx.line_color = color ? Color(0.5f, 0, 0) : (grey_or_lit(o) ? grey(1) : kBlack);
    principal_highlights(ctx, out, with_width(style, 2), o.draw_principal_highlights_r,
                         o.draw_principal_highlights_v, false);
  }
  ctx.line_color = kBlack;
  if (o.draw_suggestive_highlights) {  // V6
    ctx.line_color = color ? Color(0.5f, 0, 0) : (grey_or_lit(o) ? grey(1) : grey(0.3f));
    suggestive_highlights(ctx, out, with_width(style, 2.5f), false);
  }
  ctx.line_color = kBlack;
  if (o.draw_suggestive_contours && !o.trim_sc && !o.draw_hidden_lines) {  // V7
    ctx.line_color = color ? Color(0.5f, 0.5f, 1) : grey(0.6f);
    suggestive_contour_underlay(ctx, out, with_width(style, 1.5f));
  }
  ctx.line_color = kBlack;
  if (o.draw_suggestive_contours && !o.texture_mapping) {  // V8
    if (color) ctx.line_color = contour_color(TexturedContour::suggestive, true);
    suggestive_contours(ctx, out, with_width(style, 2.5f), false);
  }
  if (o.draw_occluding_contours && !o.texture_mapping) {  // V9
    if (color) ctx.line_color = contour_color(TexturedContour::occluding, true);
    occluding_contours(ctx, out, with_width(style, 2.5f), false);
  }
}

}  // namespace

void build_line_pass(const Polyx &mesh, const DrawOptions &opts, const View &view,
                     LinePassState &state, bool compute_fields) {
  if (compute_fields) compute_view_fields(mesh, opts, view, state.fields);
  state.before_mesh.clear();
  state.after_mesh.clear();
  state.after_textured.clear();
  LineContext ctx{mesh, opts, view, state.fields, state.scratch, state.line_color};
  // Every kind notes its walks; they run together at the end.
  StripWalkScratch &walks = state.scratch.walk;
  walks.deferred = true;

  // Smoothing and blending are on for the whole pass.
  LineBatch style;
  style.blend = true;
  style.point_smooth = true;
  if (opts.draw_exterior_silhouette) exterior_silhouette_pass(ctx, state.before_mesh, style);

  // The mesh leaves depth writes off for everything drawn after it.
  style.depth_mask = false;
  if (opts.draw_hidden_lines) {
    LineBatch hidden = style;
    hidden.depth_test = false;
    hidden_steps(ctx, state.after_mesh, hidden);
  }
  if (opts.draw_isophotes) isophotes(ctx, state.after_mesh, style, state.isophote_field);
  if (opts.draw_topo_lines) topo_lines(ctx, state.after_mesh, style, state.topo_field);
  visible_steps(ctx, state.after_mesh, style);

  state.textured =
      opts.texture_mapping && (opts.draw_suggestive_contours || opts.draw_occluding_contours);
  if (opts.draw_boundaries) boundary_pass(ctx, state.after_textured, style, false);  // V11
  state.line_color = ctx.line_color;
  walks.deferred = false;
  run_walks(walks);
}

}  // namespace orvex
