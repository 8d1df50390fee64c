// The panel's rotation control "Direction": a small arcball drawn with the
// ImGui draw list that turns a 4x4 rotation (column-major, as GL keeps it;
// its third column is the light direction).
#pragma once

namespace orvex {

// The point of the unit sphere under screen position (x, y) (y down) for a
// ball of centre (cx, cy) and radius r > 0: (0, 0, 1) at the centre; a point
// on or off the rim goes to the rim (z = 0). p is a unit vector.
void arcball_sphere_point(float x, float y, float cx, float cy, float r, float p[3]);

// Turns m by the rotation that carries the unit vector `from` to `to` about
// their common perpendicular, applied after m (in the ball's frame), then
// re-orthonormalises m. Equal or opposite vectors leave m turned by nothing.
void arcball_turn(const float from[3], const float to[3], float m[16]);

// The identity: the light straight from the viewer.
void arcball_reset(float m[16]);

// m = the rotation nearest in spirit to src: src's upper 3x3 made
// orthonormal and right-handed (Gram-Schmidt on the first two columns, the
// third their cross product), no translation, no projection. A degenerate
// first column becomes (1, 0, 0), a second one parallel to it an axis
// perpendicular to the first.
void arcball_set_matrix(float m[16], const float src[16]);

// The same Gram-Schmidt step in place (keeps repeated turns from drifting).
void orthonormalize_rotation(float m[16]);

// The widget at the cursor: a ball of the given diameter with the label
// under it. A drag that starts on the ball turns m, from the pointer's
// position at the last frame to its position now. Returns true when m
// changed this frame.
bool arcball_widget(const char *label, float m[16], float diameter);

}  // namespace orvex
