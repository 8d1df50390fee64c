#include "viewer/keyboard.h"

#include <GL/freeglut.h>

#include <cstdlib>

#include "viewer/redraw.h"
#include "viewer/viewer_state.h"

namespace {
// Control keys arrive as their ASCII control codes.
constexpr unsigned char kCtrlQ = 17, kEsc = 27;
}  // namespace

void keyboard(unsigned char key, int, int) {
  switch (key) {
    case 'q':
    case 'Q':
    case kEsc:
    case kCtrlQ:
      exit(0);
    case 'I':
      request_capture();
      break;
    default:
      break;
  }
  // Every key redraws, also one without a command.
  glutPostRedisplay();
}

void special_keys(int, int, int) { glutPostRedisplay(); }
