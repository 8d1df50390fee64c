// The draw options, stated once: name, type, default, limits and help of
// each, in the order of DrawOptions' fields. Everything that lists the
// options expands this table: the struct (lines/draw_options.h), the range
// check and --set parser (lines/option_check.h), the panel's limits and the
// Python properties.
//
// ORVEX_DRAW_OPTION_TABLE(FLAG, INT, REAL, STYLE, MATRIX) calls, per option,
//   FLAG(name, default, help)                  an int holding 0 or 1
//   INT(name, default, lo, hi, help)           an int within lo..hi
//   REAL(name, default, lo, hi, help)          a float within lo..hi
//   STYLE(name, Enum, default, count, help)    an enum class numbered 0..count-1
//   MATRIX(name, default, lo, hi, help)        float[16], each number within lo..hi
// The limits are those of the panel's spinners and sliders; options that the
// panel gives no limit (field of view, light direction) get what keeps the
// frame drawable. The keys step some counts and thresholds from their
// current value and may pass these limits, as they always have.
#pragma once

#include "lines/draw_styles.h"

#define ORVEX_IDENTITY_4X4 \
  { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }

#define ORVEX_DRAW_OPTION_TABLE(FLAG, INT, REAL, STYLE, MATRIX)                                \
  /* Lines. */                                                                                 \
  FLAG(draw_exterior_silhouette, 0, "Exterior silhouette: the outline against the background") \
  FLAG(draw_occluding_contours, 1, "Occluding contours")                                       \
  FLAG(draw_suggestive_contours, 1, "Suggestive contours")                                     \
  FLAG(draw_suggestive_highlights, 0, "Suggestive highlights")                                 \
  FLAG(draw_principal_highlights_r, 0, "Principal highlights, ridge kind")                     \
  FLAG(draw_principal_highlights_v, 0, "Principal highlights, valley kind")                    \
  FLAG(draw_ridges, 0, "Ridges")                                                               \
  FLAG(draw_valleys, 0, "Valleys")                                                             \
  FLAG(draw_apparent_ridges, 0, "Apparent ridges")                                             \
  FLAG(draw_k_zero, 0, "Zero lines of the Gaussian curvature (K = 0)")                         \
  FLAG(draw_h_zero, 0, "Zero lines of the mean curvature (H = 0)")                             \
  FLAG(draw_dwkr, 0, "Lines where the radial curvature derivative equals the threshold")       \
  FLAG(draw_boundaries, 0, "Mesh boundaries")                                                  \
  FLAG(draw_isophotes, 0, "Isophotes")                                                         \
  INT(num_isophotes, 20, 1, 100, "Number of isophotes")                                        \
  FLAG(draw_topo_lines, 0, "Topographic lines")                                                \
  INT(num_topo_lines, 20, 1, 100, "Number of topographic lines")                               \
  REAL(topo_offset, 0.0f, -1.0f, 1.0f, "Offset of the topographic lines")                      \
  FLAG(draw_hidden_lines, 0, "Hidden lines")                                                   \
  /* Trimming and thresholds (dimensionless; scaled by the feature scale per frame). */        \
  FLAG(trim_inside_contours, 1, "Trim \"inside\" contours")                                    \
  FLAG(trim_sc, 1, "Trim suggestive contours by their threshold")                              \
  FLAG(trim_sh, 1, "Trim suggestive highlights by their threshold")                            \
  FLAG(trim_ph, 1, "Trim principal highlights by their threshold")                             \
  FLAG(trim_rv, 1, "Trim ridges and valleys by their threshold")                               \
  FLAG(trim_ar, 1, "Trim apparent ridges by their threshold")                                  \
  REAL(sc_thresh, 0.01f, 0.0f, 0.1f, "Suggestive-contour threshold")                           \
  REAL(sh_thresh, 0.02f, 0.0f, 0.1f, "Suggestive-highlight threshold")                         \
  REAL(ph_thresh, 0.04f, 0.0f, 0.2f, "Principal-highlight threshold")                          \
  REAL(rv_thresh, 0.1f, 0.0f, 0.5f, "Ridge and valley threshold")                              \
  REAL(ar_thresh, 0.1f, 0.0f, 0.5f, "Apparent-ridge threshold")                                \
  /* Line style. */                                                                            \
  FLAG(texture_mapping, 0, "Texture-mapped lines")                                             \
  FLAG(fade_lines, 1, "Fade lines")                                                            \
  FLAG(draw_in_color, 0, "Each kind of line in its own colour")                                \
  FLAG(hermite_interp, 0, "Hermite interpolation of line points")                              \
  /* The mesh. */                                                                              \
  STYLE(mesh_style, MeshStyle, MeshStyle::white, num_mesh_styles,                              \
        "Mesh style: 0 White, 1 Gray, 2 Curvature (color), 3 Curvature (gray), 4 Mesh colors") \
  FLAG(draw_edges, 0, "Mesh edges")                                                            \
  STYLE(lighting_style, LightingStyle, LightingStyle::none, num_lighting_styles,               \
        "Lighting: 0 None, 1 Lambertian, 2 Lambertian2, 3 Hemisphere, 4 Toon (gray/white), "   \
        "5 Toon (black/white), 6 Gooch")                                                       \
  MATRIX(light_direction, ORVEX_IDENTITY_4X4, -1.0f, 1.0f,                                     \
         "The light's 4 x 4 rotation, 16 numbers, column-major")                               \
  FLAG(light_on_camera, 1, "The light's direction is taken in the camera's frame")             \
  FLAG(mend_mesh, 1,                                                                           \
       "At start-up, weld a mesh whose faces share no edges and wind each part outwards")      \
  /* Direction fields. */                                                                      \
  FLAG(draw_normals, 0, "Normal field")                                                        \
  FLAG(draw_principal1, 0, "First principal direction field")                                  \
  FLAG(draw_principal2, 0, "Second principal direction field")                                 \
  FLAG(draw_asymptotic, 0, "Asymptotic direction field")                                       \
  FLAG(draw_proj_view, 0, "View direction projected into the tangent plane")                   \
  FLAG(draw_view_perp, 0, "Tangent direction perpendicular to the projected view direction")   \
  /* The frame: a second, big view with the main one in an inset, and the */                   \
  /* main camera's diagonal field of view. */                                                  \
  FLAG(dual_viewport, 0, "Dual viewport")                                                      \
  REAL(field_of_view, 0.7f, 0.01f, 10.0f, "The camera's diagonal field of view")
