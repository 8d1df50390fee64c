// DrawOptions: every setting of how a mesh is drawn, as one plain value.
// The viewer keeps the one instance that its panel and keys bind to; the
// line kinds, the shading and the frame read a const reference, so any
// front end (the offscreen renderer, scripts) draws from its own copy.
#pragma once

namespace orvex {

struct DrawOptions {
  // Lines. Flags are ints holding 0 or 1 so that panel check boxes and keys share them.
  int draw_exterior_silhouette = 0;
  int draw_occluding_contours = 1;
  int draw_suggestive_contours = 1;
  int draw_suggestive_highlights = 0;
  int draw_principal_highlights_r = 0;
  int draw_principal_highlights_v = 0;
  int draw_ridges = 0;
  int draw_valleys = 0;
  int draw_apparent_ridges = 0;
  int draw_k_zero = 0;
  int draw_h_zero = 0;
  int draw_dwkr = 0;
  int draw_boundaries = 0;
  int draw_isophotes = 0;
  int num_isophotes = 20;       // at least 1
  int draw_topo_lines = 0;
  int num_topo_lines = 20;
  float topo_offset = 0.0f;     // -1..1
  int draw_hidden_lines = 0;

  // Trimming and thresholds (dimensionless; scaled by the feature scale per frame).
  int trim_inside_contours = 1;
  int trim_sc = 1;
  int trim_sh = 1;
  int trim_ph = 1;
  int trim_rv = 1;
  int trim_ar = 1;
  float sc_thresh = 0.01f;
  float sh_thresh = 0.02f;
  float ph_thresh = 0.04f;
  float rv_thresh = 0.1f;
  float ar_thresh = 0.1f;

  // Line style.
  int texture_mapping = 0;
  int fade_lines = 1;
  int draw_in_color = 0;
  int hermite_interp = 0;

  // Mesh style: 0 White, 1 Gray, 2 Curvature (color), 3 Curvature (gray), 4 Mesh colors.
  int mesh_style = 0;
  int draw_edges = 0;
  // 0 None, 1 Lambertian, 2 Lambertian2, 3 Hemisphere, 4 Toon (gray/white),
  // 5 Toon (black/white), 6 Gooch.
  int lighting_style = 0;
  float light_direction[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
  int light_on_camera = 1;

  // Direction fields.
  int draw_normals = 0;
  int draw_principal1 = 0;
  int draw_principal2 = 0;
  int draw_asymptotic = 0;
  int draw_proj_view = 0;
  int draw_view_perp = 0;

  // The frame: a second, big view with the main one in an inset, and the
  // main camera's diagonal field of view.
  int dual_viewport = 0;
  float field_of_view = 0.7f;
};

// True when the mesh is drawn grey or lit, which turns some lines white or paler.
inline bool grey_or_lit(const DrawOptions &opts) {
  return opts.mesh_style == 1 || opts.lighting_style != 0;
}

}  // namespace orvex
