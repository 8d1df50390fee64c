#include "lines/line_pass_gl.h"

#include <GL/gl.h>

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

  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  replay_lines(state.before_mesh);
  // The silhouette ends by turning point smoothing off and depth writes on.
  if (!state.before_mesh.batches.empty()) glDisable(GL_POINT_SMOOTH);
  glDepthMask(GL_TRUE);

  glDisable(GL_BLEND);
  draw_mesh();
  glEnable(GL_BLEND);

  replay_lines(state.after_mesh);
  if (state.textured) draw_textured_lines(*viewer.mesh, viewer, state.fields);
  replay_lines(state.after_textured);

  glEnable(GL_DEPTH_TEST);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}
