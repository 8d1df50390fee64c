// Vector output of a frame's line drawing (SVG and PDF): every recorded line
// kind as stroked paths with the colour, width and opacity that give what
// the frame shows, visibility decided against the rendered depth, segments
// chained into polylines. In SVG each kind is an Inkscape layer with its
// visible and hidden parts as sub-layers; the dual viewport's two views are
// a layer each. For a pen plotter (`plot`) the
// paths are simplified, joined and ordered, with no fill or raster.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>
#include "lines/polyx_names.h"

namespace polyx {
class Polyx;
}  // namespace polyx

namespace orvex {

struct DrawOptions;
struct LinePassState;

struct VectorInput {
  const LinePassState *pass = nullptr;  // the batches of the frame, as built for it
  int width = 0, height = 0;            // image size in pixels
  const double *modelview = nullptr;    // 16 doubles each, column-major, as used for the frame
  const double *projection = nullptr;
  const int *viewport = nullptr;  // 4 ints
  const float *depth = nullptr;   // width x height depth values 0..1, bottom row first
  bool hidden_lines = false;      // draw hidden parts (dashed, in their hidden colour)
  // Optional RGB raster under the lines, bottom row first: the mesh's
  // shading without its lines (export_frames.h draws it).
  const unsigned char *background_rgb = nullptr;

  // The texture-mapped contours (pass->textured): the mesh and options the
  // frame was drawn with, and for the occluding and the suggestive contours
  // the darkness (0..1, width x height, bottom row first) of that texture's
  // band drawn alone, which gives each stroke its width, place and opacity.
  // Without a band image the strokes are drawn at a fixed width, with a note.
  const Polyx *mesh = nullptr;
  const DrawOptions *options = nullptr;
  const float *band_darkness[2] = {nullptr, nullptr};

  // For a pen plotter: paths joined where their ends meet, simplified
  // within `plot_tolerance` pixels and ordered to shorten the moves between
  // them; one pen per sub-layer (no opacity, dashes cut into pieces), no
  // fills, clips or raster. Lines invisible on white paper are left out.
  bool plot = false;
  double plot_tolerance = 0.1;
  // A plotted path shorter than its pen is wide is a dot on paper: left
  // out, with a note, unless kept.
  bool plot_keep_short_paths = false;
  // The page in millimetres (both > 0): the drawing scaled to fit it,
  // centred. Otherwise one pixel is one SVG user unit and one PDF point.
  double page_mm[2] = {0, 0};

  // The dual viewport: the matrices above are then the big second view's,
  // over the whole image, and the main view lies over it in the inset
  // square (render/frame.h inset_rect: x, y of its lower left pixel, bottom
  // row first, and its side), drawn with these matrices. The rasters above
  // are the whole frame's, inset included. No plotter drawing.
  bool dual = false;
  int inset[3] = {0, 0, 0};
  const double *inset_modelview = nullptr, *inset_projection = nullptr;
};

// What a drawing holds and what it could not show as the frame does.
struct VectorReport {
  std::vector<std::string> notes;  // one line each, for the user
  size_t paths = 0, points = 0;    // as written
  // With `plot`: the chained paths before joining and simplification, and
  // the pen-up travel (pixels, from the top left corner) before and after
  // ordering.
  size_t plot_paths_before = 0, plot_points_before = 0;
  double travel_before = 0, travel_after = 0;
  size_t plot_short_paths = 0;  // left out as shorter than the pen's width
};

// Writes the drawing as `format` ("svg" or "pdf") to the open stream `f`,
// which the caller opens and closes. On failure returns false with a
// message in *error that names no file.
bool write_vector_stream(FILE *f, const std::string &format, const VectorInput &in,
                         std::string *error, VectorReport *report = nullptr);

// Writes `path` (".svg" or ".pdf") through a SafeFile (mesh/io/safe_file.h):
// a regular file appears whole or not at all; a FIFO or a device is
// written directly. On failure returns false with a message in *error
// that starts with the path.
bool write_vector_drawing(const std::string &path, const VectorInput &in, std::string *error,
                          VectorReport *report = nullptr);

}  // namespace orvex
