// One whole frame of a mesh's drawing into the current GL context: the
// camera set-up of each view, the clear, the shaded mesh and the line pass,
// and in dual mode the framed inset with the main view over a second view.
// The viewer's redraw and every offscreen front end draw through
// draw_frame, so a window and an image of the same options and view agree.
#pragma once

#include <vector>

#include "lines/draw_options.h"
#include "lines/polyx_names.h"
#include "lines/view.h"
#include "render/camera.h"
#include "render/line_pass_gl.h"

namespace polyx {
class Polyx;
}  // namespace polyx

namespace orvex {

// The view of a frame: the main view's transform and camera, in dual mode
// also the big second view's, the feature scale of the line tests and the
// direction fields' length (both from the mesh's MeshScales). The
// frame reads the transforms; the cameras keep the depth of the surface at
// the centre from frame to frame, which sets their near and far planes.
struct FrameView {
  const Xform *xf = nullptr;
  Camera *camera = nullptr;
  const Xform *xf_dual = nullptr;  // read in dual mode only
  Camera *camera_dual = nullptr;
  float feature_scale = 1.0f;
  float direction_length = 0;
};

// The matrices a view was drawn with, for work on its pixels afterwards.
struct ViewMatrices {
  double modelview[16] = {}, projection[16] = {};
};

// What a window or an offscreen context keeps from frame to frame for one mesh.
// Where the last frame's time went on the calling thread, in ms: the camera
// set-ups (their depth probes wait for the frame before), the line
// extraction (view fields and every kind), the shaded mesh with the
// texture-mapped contours, and the submission of the recorded lines.
struct FrameTiming {
  double setup_ms = 0, extract_ms = 0, mesh_ms = 0, lines_ms = 0;
};

struct FrameState {
  RenderState render;
  View view;                        // of the last frame; its viewpoint carries over
  ViewMatrices main_view;           // the last frame's main view
  ViewMatrices dual_view;           // and in dual mode its big second view
  double dual_projection[16] = {};  // the big view's, for its next depth probes
  FrameTiming timing;               // of the last frame
};

// Draws a frame into the drawing area (x, y, w, h in pixels of the current
// framebuffer). Both views draw the lines of the main view. Leaves the
// viewport on the main view (the inset in dual mode) and the scissor test off.
// The mesh must be ready for opts (prepare_for_drawing); a frame only reads
// it, so threads with contexts of their own may draw one mesh at once.
void draw_frame(const Polyx &mesh, const DrawOptions &opts, const FrameView &view,
                const int area[4], FrameState &state);

// For a context that shows no frame before its image is read: the cameras'
// near and far planes come from the depth that the previous frame left at
// the centre, as in a window that has drawn several frames, so frames are
// drawn (at least two, at most six) until that depth settles. Returns the
// time of each frame in ms, glFinish included.
std::vector<double> draw_settled_frame(const Polyx &mesh, const DrawOptions &opts,
                                       const FrameView &view, const int area[4], FrameState &state);

// The dual mode's inset inside the viewport (x, y, w, h): an s x s square,
// s = min(w, h) / 3, about s / 10 in from the top right corner.
struct InsetRect {
  int x, y, size;
};
InsetRect inset_rect(int x, int y, int w, int h);

// Sets the inset viewport from the current one; with draw_border it first
// frames it in black and leaves the scissor test on, clipped to the inset.
void inset_viewport(bool draw_border);

// Clears colour and depth: white, or light grey for the Gray mesh style.
void clear_screen(const DrawOptions &opts);

}  // namespace orvex
