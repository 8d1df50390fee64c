// Isophotes (lines of equal n . l for the shading's light) and topographic
// lines (planes of equal depth along the viewing direction, evenly spaced
// across the bounding sphere): families of zero sets of one per-vertex
// field shifted in place between levels.
//
// Both open one lines batch per level on `out` with the depth test, depth
// mask, blending and point smoothing of `style`; the width is their own.
// Levels are drawn with back faces culled through ctx.fields.view_cos,
// untested and unfaded. `field` is the pass's array kept between frames: it
// is resized to the vertex count and rewritten on every call. Nothing is
// drawn (no batch, no colour change) with fewer than one level.
#pragma once

#include <vector>

#include "lines/line_buffer.h"
#include "lines/line_context.h"

namespace orvex {

// num_isophotes = N levels of n . l for the shading's light ctx.view.light: the terminator n . l =
// 0 at width 2, then n . l = k / N for k = 1 .. N-1 at width 1, in (0.4, 0.8, 0.4) with
// draw_in_color and (0.6, 0.6, 0.6) without; then n . l = -k / N for
// k = 1 .. N-1 at width 1 in (0.6, 0.9, 0.6), or (0.7, 0.7, 0.7). Leaves
// ctx.line_color at the second colour. Needs normals.
void isophotes(LineContext &ctx, LineBuffer &out, const LineBatch &style,
               std::vector<float> &field);

// num_topo_lines = M planes perpendicular to z (the third row of the
// rotation of ctx.view.xf), 2 r / M apart across the bounding sphere (centre c, radius r),
// level k at depth (k - M / 2 + topo_offset) 2 r / M from c, k = 0 .. M-1;
// width 1, ctx.line_color set to (0.5, 0.5, 0.5). Needs the bounding
// sphere of the mesh as it is, as prepare_for_drawing leaves it.
void topo_lines(LineContext &ctx, LineBuffer &out, const LineBatch &style,
                std::vector<float> &field);

}  // namespace orvex
