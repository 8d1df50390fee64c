/*
 * Derives option sets from a frame's options, redraws with them and measures the pixels read back.
 * shading_only and texture_band_only each edit a copy that lines_off has cleared first. redraw_rgb
 * returns RGB bytes, which band_darkness and all_white examine without any GL calls.
 */
#include "render/export_frames.h"

#include <algorithm>
#include <cstring>

#include "render/image_file.h"

namespace orvex {

using namespace polyx;

namespace {

// Leaves mesh edges and direction fields alone, so texture_band_only has to clear those itself.
void lines_off(DrawOptions &o) {
  for (int *flag :
       {&o.draw_exterior_silhouette, &o.draw_occluding_contours, &o.draw_suggestive_contours,
        &o.draw_suggestive_highlights, &o.draw_principal_highlights_r,
        &o.draw_principal_highlights_v, &o.draw_ridges, &o.draw_valleys, &o.draw_apparent_ridges,
        &o.draw_k_zero, &o.draw_h_zero, &o.draw_dwkr, &o.draw_boundaries, &o.draw_isophotes,
        &o.draw_topo_lines, &o.draw_hidden_lines, &o.texture_mapping})
    *flag = 0;
}

}  // namespace

DrawOptions shading_only(const DrawOptions &opts) {
  DrawOptions o = opts;
  lines_off(o);
  return o;
}

DrawOptions texture_band_only(const DrawOptions &opts, TexturedContour which) {
  DrawOptions o = opts;
  lines_off(o);
  // Must follow lines_off, which clears this flag and both contour flags.
  o.texture_mapping = 1;
  (which == TexturedContour::occluding ? o.draw_occluding_contours : o.draw_suggestive_contours) =
      1;
  o.draw_in_color = 0;
  o.trim_sc = 1;  // no untrimmed underlay over the band
  o.mesh_style = MeshStyle::white;
  o.lighting_style = LightingStyle::none;
  o.draw_edges = 0;
  o.draw_normals = o.draw_principal1 = o.draw_principal2 = o.draw_asymptotic = 0;
  o.draw_proj_view = o.draw_view_perp = 0;
  return o;
}

std::vector<unsigned char> redraw_rgb(const Polyx &mesh, const DrawOptions &opts,
                                      const FrameView &view, const int area[4],
                                      const FrameState &drawn, FrameState &scratch,
                                      bool *matrices_same) {
  // draw_frame passes the viewpoint held in state.view on to make_view, so it has to start as the
  // drawn frame's.
  scratch.view = drawn.view;
  draw_frame(mesh, opts, view, area, scratch);
  // The camera set-up probes the centre depth again and may move the near and far planes; the
  // bitwise comparison catches even a tiny shift.
  if (matrices_same)
    *matrices_same =
        memcmp(scratch.main_view.modelview, drawn.main_view.modelview, sizeof(double) * 16) == 0 &&
        memcmp(scratch.main_view.projection, drawn.main_view.projection, sizeof(double) * 16) == 0;
  return read_rgb_pixels(area[0], area[1], area[2], area[3]);
}

std::vector<float> band_darkness(const std::vector<unsigned char> &rgb) {
  std::vector<float> dark(rgb.size() / 3);
  for (size_t i = 0; i < dark.size(); i++) {
    const float mean = (rgb[3 * i] + rgb[3 * i + 1] + rgb[3 * i + 2]) / (3 * 255.0f);
    // If the grey were 0.6, a mean of 0.8 would give 0.2 / 0.4 = 0.5; pixels darker than the grey
    // clamp to 1.
    dark[i] = std::clamp((1 - mean) / (1 - kTexturedContourGrey), 0.0f, 1.0f);
  }
  return dark;
}

// An empty buffer counts as white.
bool all_white(const std::vector<unsigned char> &rgb) {
  return std::all_of(rgb.begin(), rgb.end(), [](unsigned char c) { return c == 255; });
}

}  // namespace orvex
