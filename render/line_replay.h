// Draws recorded line batches with OpenGL, from client arrays.
#pragma once

#include "lines/line_buffer.h"

namespace orvex {

// Replays every batch in order: its primitive, width (or point size), depth
// test, depth mask, blending on or off and point smoothing, then its points
// with their colours. The blend function is the caller's, so that a step
// drawn after the texture-mapped lines keeps multiplying into the image.
// Leaves the vertex and colour arrays disabled.
void replay_lines(const LineBuffer &buffer);

}  // namespace orvex
