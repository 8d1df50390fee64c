// The texture-mapped contours as strokes. The frame draws them by mapping
// a texture that is dark in a band about the zero of a per-vertex field
// onto the mesh, multiplied into the image; the mipmap level GL picks sets
// the band's width on screen. Here the zero set of the same field is
// extracted with the zero-line primitive, kept where the rendered depth
// sees it, and each stretch of it gets the width, offset and opacity of
// the band as an image of that band alone shows it across the line.
#pragma once

#include "render/frame_points.h"
#include "render/line_drawing.h"
#include "render/mesh_coverage.h"
#include "render/vector_export.h"

namespace orvex {

// What an image of a band shows across a line at one point: how dark it
// gets, and the width and the centre (along the normal, from the point)
// of a stroke of that darkness with the same ink.
struct BandProfile {
  double peak = 0, width = 0, offset = 0;
};

// The band of `darkness` (w x h, 0..1, bottom row first) through the point
// (x, y) (pixels, y down) across the unit normal (nx, ny): from the point
// outwards on both sides, as far as the band stays dark and does not rise
// into a neighbouring one.
BandProfile band_profile(const float *darkness, int w, int h, double x, double y, double nx,
                         double ny);

// Adds the texture-mapped occluding and suggestive contours of in.options
// to their layers (parts "textured_occluding_contours" and
// "textured_suggestive_contours"), clipped to the mesh and multiplied into
// the image, or for a plotter the stretches at least half dark.
void add_textured_strokes(const VectorInput &in, const Projector &proj, const DepthImage &depth,
                          const Coverage &cov, LineDrawing &d);

}  // namespace orvex
