#include "viewer/redraw.h"

#include <GL/freeglut.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lines/line_pass_gl.h"
#include "mesh/xform.h"
#include "viewer/camera.h"
#include "viewer/capture.h"
#include "viewer/mouse.h"
#include "viewer/panel.h"
#include "viewer/viewer_state.h"

double dual_projection[16] = {};

static bool capture_requested = false;

point viewpoint_of(const double xf[16], const point &last) {
  double inv[16];
  if (!invert_xform(xf, inv) || inv[15] == 0.0) return last;
  return point(float(inv[12] / inv[15]), float(inv[13] / inv[15]), float(inv[14] / inv[15]));
}

InsetRect inset_rect(int x, int y, int w, int h) {
  const int s = std::min(w, h) / 3;
  return InsetRect{x + w - s * 11 / 10, y + h - s * 11 / 10, s};
}

void set_drawing_viewport() {
  // The panel's strip at the bottom, as measured in the last frame, is not
  // drawing area.
  const int width = glutGet(GLUT_WINDOW_WIDTH), height = glutGet(GLUT_WINDOW_HEIGHT);
  const int strip = std::min(std::max(panel_height(), 0), height);
  glViewport(0, strip, width, height - strip);
}

void clear_screen() {
  glDisable(GL_DITHER);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_NORMALIZE);
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  if (viewer.mesh_style == 1)
    glClearColor(0.8f, 0.8f, 0.8f, 0);
  else
    glClearColor(1, 1, 1, 0);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void inset_viewport(bool draw_border) {
  GLint v[4];
  glGetIntegerv(GL_VIEWPORT, v);
  const InsetRect r = inset_rect(v[0], v[1], v[2], v[3]);
  if (draw_border) {
    glViewport(r.x - 1, r.y - 1, r.size + 2, r.size + 2);
    glScissor(r.x - 1, r.y - 1, r.size + 2, r.size + 2);
    glClearColor(0, 0, 0, 0);
    glEnable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(r.x, r.y, r.size, r.size);
  }
  glViewport(r.x, r.y, r.size, r.size);
}

void request_capture() { capture_requested = true; }

static float seconds_since(const timeval &t0) {
  timeval t1;
  gettimeofday(&t1, nullptr);
  return (t1.tv_usec - t0.tv_usec) * 1e-6f + float(t1.tv_sec - t0.tv_sec);
}

void draw_view(Camera &cam, const double xf[16], double *saved_projection,
               ViewMatrices *used) {
  const Polyx &m = *viewer.mesh;
  cam.setup(transform_point(xf, m.bounding_sphere.center), m.bounding_sphere.radius);
  if (saved_projection) glGetDoublev(GL_PROJECTION_MATRIX, saved_projection);
  clear_screen();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glMultMatrixd(xf);
  if (used) {
    glGetDoublev(GL_MODELVIEW_MATRIX, used->modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, used->projection);
  }
  draw_line_pass();
  glPopMatrix();
}

void redraw() {
  timeval t0;
  gettimeofday(&t0, nullptr);
  viewer.viewpos = viewpoint_of(viewer.xf, viewer.viewpos);
  set_drawing_viewport();

  if (viewer.dual_viewport) {
    // The set-up's centre probe sees last frame's projection of this view.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(dual_projection);
    draw_view(camera_dual, viewer.xf_dual, dual_projection);
    inset_viewport(true);
  }
  // In dual mode the scissor test keeps this clear to the inset.
  draw_view(camera, viewer.xf, nullptr);
  glDisable(GL_SCISSOR_TEST);

  if (capture_requested) {
    capture_requested = false;
    set_drawing_viewport();
    screen_capture();
  }
  // Last, over the whole window, and after the capture, which must not show it.
  draw_panel();
  glutSwapBuffers();
  printf("\rElapsed time: %.2f msec.", seconds_since(t0) * 1000.0f);
  fflush(stdout);

  if (camera.autospin(viewer.xf)) glutPostRedisplay();
  if (viewer.dual_viewport) {
    if (camera_dual.autospin(viewer.xf_dual)) glutPostRedisplay();
  } else {
    follow_main_camera();
  }
}

void reshape(int, int) {
  set_drawing_viewport();
  clear_screen();
  glutSwapBuffers();
  glutPostRedisplay();
}
