// The line pass of one view drawn with OpenGL: the lines before the mesh,
// the shaded mesh, the lines after it and the texture-mapped contours.
#pragma once

struct LinePassState;

// Draws everything of one view for the global viewer state. The modelview
// matrix holds the view transform and the projection is set. Leaves line
// and point smoothing and blending off, depth writes on, GL_LEQUAL.
void draw_line_pass();

// Where the GL half of a pass spent its time on the calling thread: the
// recorded line batches, and the mesh with the texture-mapped contours.
struct SubmitTiming {
  double lines_ms = 0, mesh_ms = 0;
};

// The GL half of draw_line_pass: draws the recorded lines around the mesh,
// with its timing when asked.
void submit_line_pass(const LinePassState &state, SubmitTiming *timing = nullptr);

// The pass's state of the last frame, kept for the whole run.
LinePassState &line_pass_state();
