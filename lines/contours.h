// The view-dependent lines that are zero sets of the per-view fields or of
// the curvatures: occluding contours, the exterior silhouette, suggestive
// contours and highlights, the K = 0, H = 0 and DwKr = threshold lines, and
// the mesh boundaries drawn from the face adjacency.
//
// Calling convention. Every function opens and closes its own batch(es) on
// `out`. `style` is the state the line pass has set for the step: its width,
// depth test, depth mask, blending and point smoothing are copied into the
// batch; its primitive and range fields are ignored. Functions that set a
// width or other state of their own say so and override those fields only.
// `hidden` selects the flags of the extra pass of the hidden-line mode (no
// culling, the trims that option asks for); the caller still turns the depth
// test off through `style`. Unless stated, points take ctx.line_color.
//
// None of these functions looks at the draw_* switch of its own kind, nor at
// texture_mapping: which kinds run is the line pass's decision. The zero-set
// kinds need the mesh's strips (none are drawn without them) and the fields
// of ctx.fields they read: view_cos and radial_curv always, sc_test_value
// and sc_test_weight for the suggestive lines and DwKr, sh_test_value for
// the highlights.
#pragma once

#include "lines/line_buffer.h"
#include "lines/line_context.h"

namespace orvex {

// Fade value of the suggestive lines: 0.03 / feature_scale^2.
float suggestive_fade(float feature_scale);

// Zero set of n.v, kept where the radial curvature is positive. The hidden
// pass trims only when trim_inside_contours is set.
void occluding_contours(LineContext &ctx, LineBuffer &out, const LineBatch &style, bool hidden);

// Zero set of the radial curvature, kept where DwKr / n.v exceeds the
// threshold and faded towards it when fade_lines is set. The hidden pass
// trims and fades only when trim_sc is set; both passes use hermite_interp.
void suggestive_contours(LineContext &ctx, LineBuffer &out, const LineBatch &style, bool hidden);

// The same zero set untested and unfaded (visible pass only), drawn under the
// trimmed contours when trim_sc is off so the trimmed-away parts still show.
void suggestive_contour_underlay(LineContext &ctx, LineBuffer &out, const LineBatch &style);

// Zero set of the radial curvature where -DwKr / n.v exceeds its threshold;
// the test applies when trim_sh is set, the fade when fade_lines is set.
void suggestive_highlights(LineContext &ctx, LineBuffer &out, const LineBatch &style, bool hidden);

// K = 0, H = 0 and DwKr = threshold, one lines batch for each of
// draw_k_zero, draw_h_zero, draw_dwkr that is set, in that order. Sets
// ctx.line_color to red, (1, 0.5, 0.5) when hidden, and the width to 2,
// 1 when hidden, even when none of the three is set (the colour stays).
// Culls back faces in the visible pass only. Needs k1, k2.
void curvature_zero_pass(LineContext &ctx, LineBuffer &out, const LineBatch &style, bool hidden);

// The thick outline drawn before the mesh: sets ctx.line_color to black and
// records the zero set of n.v twice, untested and opaque, as a lines batch
// and then a points batch with the same points. Both are width 6 with depth
// writes off; the points batch also has blending and point smoothing on.
void exterior_silhouette_pass(LineContext &ctx, LineBuffer &out, const LineBatch &style);

// Every edge without a face across it, one lines batch: for face f and
// corner j with face_across_edge[f][j] < 0, corners (j+1) mod 3 then
// (j+2) mod 3. Opaque (0.05, 0.05, 0.05) at width 2.5, or (0.6, 0.6, 0.6) at
// width 1.5 when hidden; ctx.line_color is neither read nor changed. Needs
// faces and face_across_edge, as prepare_for_drawing leaves them.
void boundary_pass(LineContext &ctx, LineBuffer &out, const LineBatch &style, bool hidden);

}  // namespace orvex
