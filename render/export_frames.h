// The frames the vector export reads besides the one it writes: the same
// view drawn again with other options in the current context, right after
// that frame, so that the settled cameras give the same projection.
#pragma once

#include <vector>

#include "lines/draw_options.h"
#include "lines/line_kind.h"
#include "render/frame.h"

namespace orvex {

// The frame's shading alone: its mesh style, lighting, edges and direction
// fields with every line kind off.
DrawOptions shading_only(const DrawOptions &opts);

// One texture of the texture-mapped contours alone, grey on the white
// unlit mesh.
DrawOptions texture_band_only(const DrawOptions &opts, TexturedContour which);

// Draws one frame of `opts` with the view and cameras of the frame just
// drawn into the drawing area `area` (which must be the whole image) and
// reads its RGB, bottom row first. `scratch` keeps the pass and textures
// of such frames; `matrices_same` says whether the main view's matrices
// came out as those of `drawn`.
std::vector<unsigned char> redraw_rgb(const Polyx &mesh, const DrawOptions &opts,
                                      const FrameView &view, const int area[4],
                                      const FrameState &drawn, FrameState &scratch,
                                      bool *matrices_same = nullptr);

// The darkness (0..1) of each pixel of a band frame: how far it is from
// white towards the grey the textures draw with.
std::vector<float> band_darkness(const std::vector<unsigned char> &rgb);

// True when every pixel is white.
bool all_white(const std::vector<unsigned char> &rgb);

}  // namespace orvex
