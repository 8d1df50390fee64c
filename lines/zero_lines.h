// The two line primitives: zero sets of a per-vertex field over the strip
// triangles, cut by a test and faded near its threshold; and a segment
// between two edge crossings, cut and faded by a magnitude threshold. Both
// add points, with ctx.line_color and their alpha, to the open batch of out.
#pragma once

#include <vector>

#include "lines/line_buffer.h"
#include "lines/line_context.h"

namespace orvex {

// Zero set of `value` over every strip triangle. test_num / test_den may be
// empty (an empty denominator is 1); culling uses ctx.fields.view_cos.
// Returns the walk's number (lines/strip_triangles.h); the arrays must stay
// as they are until it has run. Parallel over triangles, with output
// identical to the serial walk.
int draw_zero_lines(LineContext &ctx, LineBuffer &out, const std::vector<float> &value,
                    const std::vector<float> &test_num, const std::vector<float> &test_den,
                    bool cull_backfacing, bool use_hermite, float fade, bool use_test);

// The zero sets of a family of levels (ZeroLevel, lines/line_context.h) over every strip triangle,
// back faces culled through ctx.fields.view_cos, untested and opaque: one walk for all levels, each
// drawn level a batch of `out` in order. `base` and `levels` must stay as they are until the walks
// of the pass have run.
void draw_zero_levels(LineContext &ctx, LineBuffer &out, const std::vector<float> &base,
                      const std::vector<ZeroLevel> &levels);

// Zero in [0, 1] of the Hermite interpolant of radial_curv along p -> q.
float hermite_crossing(const LineContext &ctx, int p, int q);
// Gradient of radial_curv at vertex i.
vec radial_curv_gradient(const LineContext &ctx, int i);

// Segment between the crossings on edges a-b and b-c (or a-b and the
// centroid), cut and faded by how far the magnitudes m exceed `threshold`.
void draw_threshold_segment(const LineContext &ctx, LineBuffer &out, int a, int b, int c,
                            bool to_centroid, float ea, float eb, float ec, float ma, float mb,
                            float mc, float threshold);

}  // namespace orvex
