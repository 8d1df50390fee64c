#include "render/frame.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>

#include "lines/polyx_names.h"
#include "mesh/Polyx.h"

namespace orvex {

using namespace polyx;

namespace {

// One view: its camera's set-up about the bounding sphere, the clear, then
// the lines and the mesh under the view transform `gl_xf`. Both views show
// the lines of the main view, so the first view drawn extracts them (after
// its set-up) and the second one draws them again. `saved_projection` receives the set-up's
// projection and `used` the matrices, when given.
using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void draw_view(const Polyx &mesh, const DrawOptions &opts, Camera &cam, const Xform &gl_xf,
               bool extract, FrameState &state, double *saved_projection, ViewMatrices *used) {
  FrameTiming &timing = state.timing;
  Clock::time_point t0 = Clock::now();
  cam.setup(transform_point(gl_xf, mesh.bounding_sphere.center), mesh.bounding_sphere.radius);
  if (saved_projection) glGetDoublev(GL_PROJECTION_MATRIX, saved_projection);
  clear_screen(opts);
  timing.setup_ms += ms_since(t0);
  t0 = Clock::now();
  if (extract) build_line_pass(mesh, opts, state.view, state.render.lines);
  timing.extract_ms += ms_since(t0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glMultMatrixd(gl_xf.data());
  if (used) {
    glGetDoublev(GL_MODELVIEW_MATRIX, used->modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, used->projection);
  }
  SubmitTiming submitted;
  submit_line_pass(mesh, opts, state.view, state.render, &submitted);
  timing.mesh_ms += submitted.mesh_ms;
  timing.lines_ms += submitted.lines_ms;
  glPopMatrix();
}

}  // namespace

InsetRect inset_rect(int x, int y, int w, int h) {
  const int s = std::min(w, h) / 3;
  return InsetRect{x + w - s * 11 / 10, y + h - s * 11 / 10, s};
}

void inset_viewport(bool draw_border) {
  GLint v[4];
  glGetIntegerv(GL_VIEWPORT, v);
  const InsetRect r = inset_rect(v[0], v[1], v[2], v[3]);
  if (draw_border) {
    glViewport(r.x - 1, r.y - 1, r.size + 2, r.size + 2);
    glScissor(r.x - 1, r.y - 1, r.size + 2, r.size + 2);
    glClearColor(0, 0, 0, 0);
    glEnable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(r.x, r.y, r.size, r.size);
  }
  glViewport(r.x, r.y, r.size, r.size);
}

void clear_screen(const DrawOptions &opts) {
  glDisable(GL_DITHER);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_NORMALIZE);
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  if (opts.mesh_style == MeshStyle::gray)
    glClearColor(0.8f, 0.8f, 0.8f, 0);
  else
    glClearColor(1, 1, 1, 0);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void draw_frame(const Polyx &mesh, const DrawOptions &opts, const FrameView &view,
                const int area[4], FrameState &state) {
  state.timing = FrameTiming();
  state.view = make_view(*view.xf, opts, view.feature_scale, area[2], area[3], state.view.viewpos);
  state.view.direction_length = view.direction_length;
  // The main camera's field of view is an option (keys Z and z).
  view.camera->field_of_view = opts.field_of_view;
  glViewport(area[0], area[1], area[2], area[3]);

  if (opts.dual_viewport) {
    // The set-up's centre probe sees last frame's projection of this view.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(state.dual_projection);
    draw_view(mesh, opts, *view.camera_dual, *view.xf_dual, true, state, state.dual_projection,
              &state.dual_view);
    inset_viewport(true);
  }
  // In dual mode the scissor test keeps this clear to the inset.
  draw_view(mesh, opts, *view.camera, *view.xf, !opts.dual_viewport, state, nullptr,
            &state.main_view);
  glDisable(GL_SCISSOR_TEST);
}

std::vector<double> draw_settled_frame(const Polyx &mesh, const DrawOptions &opts,
                                       const FrameView &view, const int area[4],
                                       FrameState &state) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> frame_ms;
  float depth_before;
  do {
    depth_before = view.camera->surface_depth;
    const Clock::time_point t0 = Clock::now();
    draw_frame(mesh, opts, view, area, state);
    glFinish();
    frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  } while (frame_ms.size() < 2 ||
           (view.camera->surface_depth != depth_before && frame_ms.size() < 6));
  return frame_ms;
}

}  // namespace orvex
