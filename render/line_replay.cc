/*
 * Replays recorded line batches straight from the buffer's own memory, where position and colour
 * share one vertex record that both array pointers stride over. The state a batch carries is set
 * before its draw, so nothing leaks in from the batch before. An empty buffer changes no GL state.
 */
#include "render/line_replay.h"

#include <GL/gl.h>

#include <cstddef>

namespace orvex {

using namespace polyx;

static void set_enabled(GLenum cap, bool on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

void replay_lines(const LineBuffer &buffer) {
  if (buffer.batches.empty()) return;
  const LineVertex *v = buffer.vertices.data();
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(LineVertex), buffer.vertices.empty() ? nullptr : &v->p.x);
  glColorPointer(4, GL_FLOAT, sizeof(LineVertex), buffer.vertices.empty() ? nullptr : v->rgba);
  for (const LineBatch &b : buffer.batches) {
    set_enabled(GL_DEPTH_TEST, b.depth_test);
    glDepthMask(b.depth_mask ? GL_TRUE : GL_FALSE);
    set_enabled(GL_BLEND, b.blend);
    set_enabled(GL_POINT_SMOOTH, b.point_smooth);
    if (b.primitive == LineBatch::kPoints)
      glPointSize(b.width);
    else
      glLineWidth(b.width);
    // An empty batch has still set its state above, which outlasts the replay if it is the last.
    if (b.count == 0) continue;
    glDrawArrays(b.primitive == LineBatch::kPoints ? GL_POINTS : GL_LINES, GLint(b.first),
                 GLsizei(b.count));
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace orvex
