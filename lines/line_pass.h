// The line pass of one view, as data: every enabled line kind in its order,
// colour, width and GL state around the shaded mesh. The GL side
// (lines/line_pass_gl.h) draws the mesh and the texture-mapped contours at
// the two places marked here and replays the rest.
#pragma once

#include <vector>

#include "lines/line_buffer.h"
#include "lines/view_fields.h"
#include "mesh/vec.h"

class Polyx;
struct ViewerState;

// Kept between frames, so that no frame after the first allocates.
struct LinePassState {
  ViewFields fields;
  std::vector<float> isophote_field, topo_field;
  Color line_color;            // persists from step to step and frame to frame
  LineBuffer before_mesh;      // the exterior silhouette
  LineBuffer after_mesh;       // hidden steps, isophotes and topo lines, visible steps
  LineBuffer after_textured;   // the visible boundaries
  bool textured = false;       // texture-mapped contours go between the last two
};

// Computes the view fields for opts.viewpos (unless the caller already has,
// as a benchmark timing the two apart does) and fills the three buffers.
void build_line_pass(Polyx &mesh, const ViewerState &opts, LinePassState &state,
                     bool compute_fields = true);

// True when the mesh is drawn grey or lit, which turns some lines white or paler.
bool grey_or_lit(const ViewerState &opts);
