#include "viewer/glut_layer.h"

#include <GL/freeglut.h>

#include "viewer/keyboard.h"
#include "viewer/mouse.h"
#include "viewer/redraw.h"

// Input and reshape pass through here so that the panel can take the events
// that start over it before the viewer sees them.
static void on_mouse(int button, int state, int x, int y) { mouse(button, state, x, y); }
static void on_keyboard(unsigned char key, int x, int y) { keyboard(key, x, y); }
static void on_special(int key, int x, int y) { special_keys(key, x, y); }
static void on_reshape(int width, int height) { reshape(width, height); }

void register_callbacks() {
  glutDisplayFunc(redraw);
  glutMotionFunc(motion);
  glutMouseFunc(on_mouse);
  glutKeyboardFunc(on_keyboard);
  glutSpecialFunc(on_special);
  glutReshapeFunc(on_reshape);
}
