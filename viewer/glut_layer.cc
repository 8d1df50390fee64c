#include "viewer/glut_layer.h"

#include <GL/freeglut.h>

#include "viewer/keyboard.h"
#include "viewer/viewer_state.h"

void redraw() {
  glDisable(GL_DITHER);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glClearColor(1, 1, 1, 0);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glutSwapBuffers();
}

void reshape(int width, int height) { glViewport(0, 0, width, height); }

static void on_keyboard(unsigned char key, int x, int y) { keyboard(key, x, y); }
static void on_special(int key, int x, int y) { special_keys(key, x, y); }
static void on_reshape(int width, int height) { reshape(width, height); }

void register_callbacks() {
  glutDisplayFunc(redraw);
  glutKeyboardFunc(on_keyboard);
  glutSpecialFunc(on_special);
  glutReshapeFunc(on_reshape);
}
