// The viewer's mouse: which camera a drag moves, the button-to-action table,
// and Ctrl-drag for the light direction.
#pragma once

#include <cstdint>

#include "render/camera.h"

namespace orvex {

// One camera per view transform: `camera` moves viewer.xf (the main view),
// `camera_dual` moves viewer.xf_dual (the big view in dual-viewport mode).
extern Camera camera;
extern Camera camera_dual;

// Bit b set while GLUT button b is down (0 left, 1 middle, 2 right, 3 and 4
// the wheel); kMouseCtrlBit set when Ctrl was held at the last button event.
extern uint32_t mouse_buttons;
constexpr uint32_t kMouseCtrlBit = 1u << 30;
// 1 when the last press in dual-viewport mode fell outside the inset.
extern int dual_drag_big_view;

// GLUT mouse-button callback: keeps mouse_buttons, decides in dual mode which
// view a press drags, then runs motion(x, y).
void mouse(int button, int state, int x, int y);
// GLUT motion callback (a button held): a light-direction edit with Ctrl,
// else a camera event; then asks for a redraw.
void motion(int x, int y);

// The camera action of a set of held buttons.
CameraAction action_for_buttons(uint32_t buttons);

// The light-direction rotation for the pointer at window pixel (x, y) (y
// from the top) in the viewport: its third column is the new direction, (0, 0,
// 1) at the viewport's centre and (0, 0, -1) on and beyond the inscribed
// ellipse. Column-major.
void light_direction_matrix(int x, int y, const int viewport[4], float m[16]);

// Stops both cameras spinning (a view reset does this).
void stop_spinning();
// The second camera and xf_dual take the main camera's record and xf (after
// every single-view frame and after a view reset).
void follow_main_camera();

}  // namespace orvex
