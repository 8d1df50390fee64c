#include "viewer/mouse.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>

#include "lines/view.h"
#include "render/frame.h"
#include "viewer/redraw.h"
#include "viewer/viewer_state.h"

namespace orvex {

using namespace polyx;

Camera camera;
Camera camera_dual;
uint32_t mouse_buttons = 0;
int dual_drag_big_view = 0;

CameraAction action_for_buttons(uint32_t buttons) {
  if (buttons & (1u << 3)) return CameraAction::wheel_up;
  if (buttons & (1u << 4)) return CameraAction::wheel_down;
  // Indexed by the left, middle and right bits: two-button drags give zoom to
  // left + middle and pan to the others, for mice without a middle button.
  static const CameraAction table[8] = {CameraAction::none, CameraAction::rotate, CameraAction::pan,
                                        CameraAction::zoom, CameraAction::zoom,   CameraAction::pan,
                                        CameraAction::pan,  CameraAction::pan};
  return table[buttons & 7u];
}

void light_direction_matrix(int x, int y, const int viewport[4], float m[16]) {
  const int vx = viewport[0], vw = viewport[2], vh = viewport[3];
  float px = (x - vx) * 2.0f / vw - 1;
  float py = (vh - y - 1) * 2.0f / vh - 1;
  // The distance from the centre tilts the light from straight ahead (0) to
  // straight behind (pi); the angle around it picks the tilt's direction.
  float theta = (float)M_PI * std::min(std::sqrt(px * px + py * py), 1.0f);
  float phi = std::atan2(py, px);
  float ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
  const float cols[16] = {ct * cp, ct * sp, -st, 0, -sp, cp, 0, 0,
                          st * cp, st * sp, ct,  0, 0,   0,  0, 1};
  std::copy(cols, cols + 16, m);
}

void stop_spinning() {
  camera.spinning = false;
  camera_dual.spinning = false;
}

void follow_main_camera() {
  camera_dual = camera;
  viewer.xf_dual = viewer.xf;
}

void mouse(int button, int state, int x, int y) {
  // GLUT reports buttons 0..4 (more on some mice); bit 30 is reserved for Ctrl.
  if (button >= 0 && button < 30) {
    if (state == GLUT_DOWN)
      mouse_buttons |= 1u << button;
    else
      mouse_buttons &= ~(1u << button);
  }
  if (glutGetModifiers() & GLUT_ACTIVE_CTRL)
    mouse_buttons |= kMouseCtrlBit;
  else
    mouse_buttons &= ~kMouseCtrlBit;

  if (viewer.options.dual_viewport && state == GLUT_DOWN && !(mouse_buttons & kMouseCtrlBit)) {
    set_drawing_viewport();
    GLint area[4], inset[4];
    glGetIntegerv(GL_VIEWPORT, area);
    // Leaves the inset set, which is where a drag of the main camera probes.
    inset_viewport(false);
    glGetIntegerv(GL_VIEWPORT, inset);
    int yb = area[1] + area[3] - 1 - y;
    bool inside =
        inset[0] < x && x < inset[0] + inset[2] && inset[1] < yb && yb < inset[1] + inset[3];
    dual_drag_big_view = inside ? 0 : 1;
  }
  motion(x, y);
}

void motion(int x, int y) {
  if (mouse_buttons & kMouseCtrlBit) {
    set_drawing_viewport();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    float m[16];
    light_direction_matrix(x, y, viewport, m);
    // The panel's "Direction" control draws from this variable every frame.
    std::copy(m, m + 16, viewer.options.light_direction);
    request_scene_redraw();
    return;
  }

  const CameraAction action = action_for_buttons(mouse_buttons);
  const Polyx::BSphere &sphere = viewer.mesh->bounding_sphere;
  Camera *cam = &camera;
  Xform *xf = &viewer.xf;
  if (viewer.options.dual_viewport && dual_drag_big_view) {
    cam = &camera_dual;
    xf = &viewer.xf_dual;
    // The depth probes must see the big view as the last frame drew it.
    set_drawing_viewport();
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(frame_state().dual_projection);
    glMatrixMode(GL_MODELVIEW);
    camera_dual.setup(transform_point(*xf, sphere.center), sphere.radius);
  }
  cam->mouse(x, y, action, transform_point(*xf, sphere.center), *xf, sphere.radius);
  // ImGui draws from the variables every frame, so the redraw is the sync.
  request_scene_redraw();
}

}  // namespace orvex
