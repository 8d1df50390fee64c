// Lighting styles as one-dimensional lookup textures indexed by the cosine
// between normal and light, and the per-vertex colours of the two curvature
// mesh styles. (The light vector itself is a property of the view:
// light_vector in lines/view.h.)
//
// The table and colour functions are pure (no GL) so that they can be tested
// without a window; only LightingTextures needs a current GL context.
#pragma once

#include <cstdint>
#include <vector>

#include "lines/draw_styles.h"
#include "lines/polyx_names.h"
#include "mesh/Polyx.h"

namespace orvex {

constexpr int lighting_texels = 256;

// Bytes per texel of a style's table: 3 for Gooch (RGB), 1 for the other
// luminance styles, 0 for None and for styles out of range.
int lighting_table_channels(LightingStyle style);

// The texels of a style, lighting_texels * lighting_table_channels(style)
// bytes. Texel k stands for the cosine (k - 127) / 128. Empty for None and
// for styles out of range.
std::vector<uint8_t> lighting_table(LightingStyle style);

// The textures of the styles but None in one GL context, made on first use and
// kept with the context (their names belong to it).
class LightingTextures {
 public:
  // The texture name of a style, uploading all six tables as 256 x 1 images
  // on the first call; 0 for None and for a style out of range. Needs the
  // context current.
  unsigned texture(LightingStyle style);

 private:
  unsigned names_[num_lighting_styles] = {};
  bool made_ = false;
};

// The colour of the curvature style at a vertex: hue from the kind of
// curvature (red convex, green saddle, blue concave), saturation from the
// curvedness, white where the surface is flat.
Color curv_color(float k1, float k2, float feature_scale);
// The grey of the gray curvature style: light where convex, dark where
// concave, quantised to 1/255 steps.
Color curv_gray(float k1, float k2, float feature_scale);

// Fill `cache` with one colour per vertex of `mesh` from its k1 and k2
// (the caller has made the curvatures exist).
void make_curv_colors(const Polyx &mesh, float feature_scale, std::vector<Color> &cache);
void make_curv_grays(const Polyx &mesh, float feature_scale, std::vector<Color> &cache);

}  // namespace orvex
