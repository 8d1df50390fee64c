#include "render/line_pass_gl.h"

#include <GL/gl.h>

#include <chrono>

#include "lines/polyx_names.h"
#include "mesh/parallel.h"
#include "render/line_replay.h"

namespace orvex {

using namespace polyx;

void draw_line_pass(const Polyx &mesh, const DrawOptions &opts, const View &view,
                    RenderState &state) {
  build_line_pass(mesh, opts, view, state.lines);
  submit_line_pass(mesh, opts, view, state);
}

void submit_line_pass(const Polyx &mesh, const DrawOptions &opts, const View &view,
                      RenderState &state, SubmitTiming *timing) {
  // The GL driver's threads draw from here on.
  polyx::parallel::let_go();
  using Clock = std::chrono::steady_clock;
  Clock::time_point t0 = Clock::now();
  double lines_ms = 0;
  // Adds the time since t0 to lines_ms, then restarts t0.
  auto lap = [&](double *into) {
    const Clock::time_point t = Clock::now();
    if (into) *into += std::chrono::duration<double, std::milli>(t - t0).count();
    t0 = t;
  };
  double mesh_ms = 0;
  const LinePassState &pass = state.lines;

  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  replay_lines(pass.before_mesh);
  // The silhouette ends by turning point smoothing off and depth writes on.
  if (!pass.before_mesh.batches.empty()) glDisable(GL_POINT_SMOOTH);
  glDepthMask(GL_TRUE);

  glDisable(GL_BLEND);
  lap(&lines_ms);
  draw_mesh(mesh, opts, view, state.shading);
  lap(&mesh_ms);
  glEnable(GL_BLEND);

  replay_lines(pass.after_mesh);
  lap(&lines_ms);
  if (pass.textured) {
    // The replay leaves the state of the last batch (a hidden one turns the
    // depth test off); the textured contours are drawn on the visible
    // surface, in the state the mesh left.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    draw_textured_lines(mesh, opts, view.feature_scale, pass.fields, state.textures);
  }
  lap(&mesh_ms);
  replay_lines(pass.after_textured);
  lap(&lines_ms);
  if (timing) *timing = SubmitTiming{lines_ms, mesh_ms};

  glEnable(GL_DEPTH_TEST);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

}  // namespace orvex
