#include "viewer/keyboard.h"

#include <GL/freeglut.h>

#include <cstdlib>

#include "lines/key_commands.h"
#include "viewer/mesh_ops.h"
#include "viewer/mouse.h"
#include "viewer/redraw.h"
#include "viewer/view_file.h"
#include "viewer/viewer_state.h"

namespace orvex {

using namespace polyx;

static_assert(kKeyLeft == GLUT_KEY_LEFT && kKeyUp == GLUT_KEY_UP && kKeyRight == GLUT_KEY_RIGHT &&
                  kKeyDown == GLUT_KEY_DOWN,
              "the key table uses GLUT's arrow codes");

void run_key(unsigned char key) {
  const bool colors = viewer.mesh && mesh_has_colors(*viewer.mesh);
  const KeyAction action = apply_key(viewer.options, key, colors);
  // A drag before the next frame must already see a changed field of view.
  camera.field_of_view = viewer.options.field_of_view;
  MeshOp op;
  if (mesh_op_for_key(action, op)) {
    run_viewer_mesh_op(op);
  } else {
    switch (action) {
      case KeyAction::quit: exit(0);
      case KeyAction::reset_view: reset_view(); break;
      case KeyAction::save_view: save_view(); break;
      case KeyAction::capture: request_capture(); break;
      default: break;
    }
  }
}

void keyboard(unsigned char key, int, int) {
  run_key(key);
  // Every key redraws, also one without a command; the panel draws from the
  // variables each frame, so the redraw also brings it into line.
  request_scene_redraw();
}

void special_keys(int key, int, int) {
  apply_special_key(viewer.options, key);
  request_scene_redraw();
}

}  // namespace orvex
