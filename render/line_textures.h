// Texture-mapped contour lines: the mesh drawn once more with a texture
// that is dark only in a narrow band around the zero of a per-vertex field,
// the same band width in texels on every mipmap level, so the line keeps
// its width on screen.
#pragma once

#include <cstdint>
#include <vector>
#include "lines/polyx_names.h"

namespace polyx {
class Polyx;
}  // namespace polyx

namespace orvex {

struct DrawOptions;
struct ViewFields;

// Level of size b x b of the line texture with the given band half-width,
// row by row: white, except a band of 2 x half_width columns about the
// centre in the upper half, whose first row is dark grey (64) and the rest
// black. Levels of size 3 and less are white.
std::vector<uint8_t> line_texture_level(int b, int half_width);

// Uploads the eleven levels (1024 down to 1) into the bound 2D texture and
// sets its clamping, filtering and white border.
void make_line_texture(int half_width);

// The two line textures of one GL context, made on first use and kept with
// it, and the texture coordinates of the last draw.
struct LineTextureState {
  unsigned contour_texture = 0, suggestive_texture = 0;
  std::vector<float> texcoords;  // two per vertex
};

// Draws the texture-mapped occluding and suggestive contours that opts asks
// for, from the fields of this frame, with the test scaled by
// `feature_scale`. Leaves blending on with (GL_DST_COLOR, GL_ZERO) and
// GL_LEQUAL.
void draw_textured_lines(const Polyx &mesh, const DrawOptions &opts, float feature_scale,
                         const ViewFields &fields, LineTextureState &state);

}  // namespace orvex
