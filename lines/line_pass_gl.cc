/*
 * Builds the line pass for the global viewer's mesh, then replays its three buffers around the
 * shaded mesh. One static state carries the data from building to submitting, which only reads it.
 * Submitting alone therefore needs a state already built for the current mesh and view.
 */
#include "lines/line_pass_gl.h"

#include <GL/gl.h>

#include <chrono>

#include "lines/line_pass.h"
#include "lines/line_replay.h"
#include "lines/line_textures.h"
#include "render/mesh_render.h"
#include "viewer/viewer_state.h"

LinePassState &line_pass_state() {
  static LinePassState state;
  return state;
}

void draw_line_pass() {
  LinePassState &state = line_pass_state();
  build_line_pass(*viewer.mesh, viewer, state);
  submit_line_pass(state);
}

void submit_line_pass(const LinePassState &state, SubmitTiming *timing) {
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

  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  replay_lines(state.before_mesh);
  // The silhouette ends by turning point smoothing off and depth writes on.
  if (!state.before_mesh.batches.empty()) glDisable(GL_POINT_SMOOTH);
  // Without depth writes the mesh would leave no depth for the later lines to be tested against.
  glDepthMask(GL_TRUE);

  glDisable(GL_BLEND);
  lap(&lines_ms);
  draw_mesh();
  lap(&mesh_ms);
  glEnable(GL_BLEND);

  replay_lines(state.after_mesh);
  lap(&lines_ms);
  // Counted in mesh_ms by the next lap, not as replayed lines.
  if (state.textured) draw_textured_lines(*viewer.mesh, viewer, state.fields);
  lap(&mesh_ms);
  replay_lines(state.after_textured);
  lap(&lines_ms);
  if (timing) *timing = SubmitTiming{lines_ms, mesh_ms};

  // Set outright, since the state left by replay depends on which batches ran.
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}
