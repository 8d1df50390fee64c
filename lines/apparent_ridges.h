// Apparent ridges: where the view-dependent curvature view_curv_max has a
// maximum along its own direction view_curv_dir, i.e. where view_curv_deriv
// changes sign, kept where view_curv_max exceeds a threshold.
//
// Same calling convention as lines/ridges.h: the walk opens and closes its
// own batch with the state of `style` (a lines batch), points take
// ctx.line_color and fade with fade_lines. Apparent ridges are never culled,
// so the visible and the hidden pass call the walk alike. Needs strips,
// dir1, dir2 and the apparent-ridge fields of ctx.fields for this frame.
#pragma once

#include "lines/line_buffer.h"
#include "lines/line_context.h"

namespace orvex {

// Zero, one or three segments of triangle (a, b, c) into the open batch of
// out, cut and faded where view_curv_max falls to `threshold`. With `trim`
// a segment is kept only where the growth directions of view_curv_max point
// towards it from both sides (a maximum, not a minimum).
void apparent_ridge_segment(const LineContext &ctx, LineBuffer &out, int a, int b, int c,
                            float threshold, bool trim);

// Every strip triangle, one batch; threshold ar_thresh / feature_scale^2,
// trim trim_ar.
void apparent_ridges(LineContext &ctx, LineBuffer &out, const LineBatch &style);

}  // namespace orvex
