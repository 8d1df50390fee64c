// The line pass of one view, as data: every enabled line kind in its order,
// colour, width and GL state around the shaded mesh. The GL side
// (render/line_pass_gl.h) draws the mesh and the texture-mapped contours at
// the two places marked here and replays the rest.
#pragma once

#include <vector>

#include "lines/draw_options.h"
#include "lines/line_buffer.h"
#include "lines/line_context.h"
#include "lines/polyx_names.h"
#include "lines/view.h"
#include "lines/view_fields.h"
#include "mesh/vec.h"

namespace polyx {
class Polyx;
}  // namespace polyx

namespace orvex {

// One view's pass, kept between frames so that no frame after the first
// allocates; each view (and each mesh) has its own.
struct LinePassState {
  ViewFields fields;
  LineScratch scratch;
  std::vector<float> isophote_field, topo_field;
  Color line_color;           // persists from step to step and frame to frame
  LineBuffer before_mesh;     // the exterior silhouette
  LineBuffer after_mesh;      // hidden steps, isophotes and topo lines, visible steps
  LineBuffer after_textured;  // the visible boundaries
  bool textured = false;      // texture-mapped contours go between the last two
};

// Computes the view fields for view.viewpos (unless the caller already has,
// as a benchmark timing the two apart does) and fills the three buffers.
// Reads the mesh, made ready for opts by prepare_for_drawing, and nothing
// else of it changes: passes of one mesh may run on several threads.
void build_line_pass(const Polyx &mesh, const DrawOptions &opts, const View &view,
                     LinePassState &state, bool compute_fields = true);

}  // namespace orvex
