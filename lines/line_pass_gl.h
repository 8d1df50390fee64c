// The line pass of one view drawn with OpenGL: the lines before the mesh,
// the shaded mesh, the lines after it and the texture-mapped contours.
#pragma once

struct LinePassState;

// Draws everything of one view for the global viewer state. The modelview
// matrix holds the view transform and the projection is set. Leaves line
// and point smoothing and blending off, depth writes on, GL_LEQUAL.
void draw_line_pass();

// The pass's state of the last frame, kept for the whole run.
LinePassState &line_pass_state();
