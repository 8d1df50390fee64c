// Ridges and valleys (extrema of k1 along dir1) and principal highlights
// (where the view direction is perpendicular to dir1), drawn triangle by
// triangle with draw_threshold_segment.
//
// Calling convention, as for the other line kinds: each walk opens and
// closes its own batch on `out`; `style` is the state the line pass has set
// for the step (width, depth test, depth mask, blending, point smoothing are
// copied; primitive and range are ignored, the batch is always lines).
// `hidden` selects the hidden-line pass, which does not cull back faces.
// Points take ctx.line_color. The walks read their threshold, trim and
// fade_lines from ctx.opts but no draw_* switch. They need strips, normals,
// curvatures, curvature derivatives (ridges) and ctx.fields.view_cos. The
// walks run on all cores on large meshes with the serial walk's output.
#pragma once

#include "lines/line_buffer.h"
#include "lines/line_context.h"

namespace orvex {

// One ridge (ridges true) or valley segment step over triangle (a, b, c):
// zero, one or three segments into the open batch of out. `threshold` is in
// units of k1; with `trim` crossings at minima of k1 are dropped.
void ridge_segment(const LineContext &ctx, LineBuffer &out, int a, int b, int c, bool ridges,
                   bool cull_backfacing, float threshold, bool trim);

// One principal-highlight step (ridge_kind true for R, false for V): zero
// or one segment. With `trim` R needs k1 >= 0 and V k1 <= 0 at every corner;
// without it both kinds draw the same lines.
void highlight_segment(const LineContext &ctx, LineBuffer &out, int a, int b, int c,
                       bool ridge_kind, bool cull_backfacing, float threshold, bool trim);

// Ridges (ridges true) or valleys over every strip triangle, one batch,
// threshold rv_thresh / feature_scale, trim trim_rv.
void ridge_lines(LineContext &ctx, LineBuffer &out, const LineBatch &style, bool ridges,
                 bool hidden);

// Principal highlights in one batch: every strip triangle for R when
// `ridge_kind`, then every one for V when `valley_kind`; threshold
// ph_thresh / feature_scale^2, trim trim_ph.
void principal_highlights(LineContext &ctx, LineBuffer &out, const LineBatch &style,
                          bool ridge_kind, bool valley_kind, bool hidden);

}  // namespace orvex
