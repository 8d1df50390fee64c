// The line pass of one view drawn with OpenGL: the lines before the mesh,
// the shaded mesh, the lines after it and the texture-mapped contours.
#pragma once

#include "lines/draw_options.h"
#include "lines/line_pass.h"
#include "lines/polyx_names.h"
#include "lines/view.h"
#include "render/line_textures.h"
#include "render/mesh_render.h"

namespace polyx {
class Polyx;
}  // namespace polyx

namespace orvex {

// What drawing one mesh keeps in one GL context from frame to frame.
struct RenderState {
  LinePassState lines;  // the line pass of the last frame
  MeshRenderState shading;
  LineTextureState textures;
};

// Builds the line pass for `view` and draws it around the shaded mesh. The
// modelview matrix holds the view transform and the projection is set.
// Leaves line and point smoothing and blending off, depth writes on, GL_LEQUAL.
void draw_line_pass(const Polyx &mesh, const DrawOptions &opts, const View &view,
                    RenderState &state);

// Where the GL half of a pass spent its time on the calling thread: the
// recorded line batches, and the mesh with the texture-mapped contours.
struct SubmitTiming {
  double lines_ms = 0, mesh_ms = 0;
};

// The GL half of draw_line_pass: draws the lines recorded in state.lines
// around the mesh, with its timing when asked.
void submit_line_pass(const Polyx &mesh, const DrawOptions &opts, const View &view,
                      RenderState &state, SubmitTiming *timing = nullptr);

}  // namespace orvex
