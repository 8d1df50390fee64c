// Lighting styles as one-dimensional lookup textures indexed by the cosine
// between normal and light, the light vector of the shading, and the
// per-vertex colours of the two curvature mesh styles.
//
// The table and colour functions are pure (no GL) so that they can be tested
// without a window; only make_lighting_textures and lighting_texture need a
// current GL context.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/Polyx.h"

// Lighting styles: 0 None, 1 Lambertian, 2 Lambertian2, 3 Hemisphere,
// 4 Toon (gray/white), 5 Toon (black/white), 6 Gooch.
constexpr int num_lighting_styles = 7;
constexpr int lighting_texels = 256;

// Bytes per texel of a style's table: 3 for Gooch (RGB), 1 for the other
// luminance styles, 0 for None and for styles out of range.
int lighting_table_channels(int style);

// The texels of a style, lighting_texels * lighting_table_channels(style)
// bytes. Texel k stands for the cosine (k - 127) / 128. Empty for None and
// for styles out of range.
std::vector<uint8_t> lighting_table(int style);

// Creates the seven texture names and uploads the tables of styles 1..6 as
// 256 x 1 images, once per process; later calls do nothing. Needs a current
// GL context.
void make_lighting_textures();

// The texture name of a style (0 before make_lighting_textures or for a
// style out of range).
unsigned lighting_texture(int style);

// The light vector in mesh space: the third column of the column-major
// `light_direction`; when `on_camera` it is a camera-space direction and is
// turned into mesh space by the upper-left 3x3 of the inverse of the view
// transform `xf`. A singular `xf` leaves the camera-space vector unchanged.
vec light_vector(const float light_direction[16], bool on_camera, const double xf[16]);
// The same from the viewer's options; the shading and the isophotes use it.
vec light_vector();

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
// The same into viewer.curv_colors / viewer.curv_grays from viewer.mesh.
void make_curv_colors();
void make_curv_grays();
