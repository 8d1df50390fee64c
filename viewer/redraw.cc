#include "viewer/redraw.h"

#include <GL/freeglut.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>

#include "viewer/capture.h"
#include "viewer/mouse.h"
#include "viewer/panel.h"
#include "viewer/viewer_state.h"

static bool capture_requested = false;

FrameState &frame_state() {
  static FrameState state;
  return state;
}

void set_drawing_viewport() {
  // The panel's strip at the bottom, as measured in the last frame, is not
  // drawing area.
  const int width = glutGet(GLUT_WINDOW_WIDTH), height = glutGet(GLUT_WINDOW_HEIGHT);
  const int strip = std::min(std::max(panel_height(), 0), height);
  glViewport(0, strip, width, height - strip);
}

void request_capture() { capture_requested = true; }

static float seconds_since(const timeval &t0) {
  timeval t1;
  gettimeofday(&t1, nullptr);
  return (t1.tv_usec - t0.tv_usec) * 1e-6f + float(t1.tv_sec - t0.tv_sec);
}

void redraw() {
  timeval t0;
  gettimeofday(&t0, nullptr);
  set_drawing_viewport();
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);

  FrameView view;
  view.xf = viewer.xf;
  view.camera = &camera;
  view.xf_dual = viewer.xf_dual;
  view.camera_dual = &camera_dual;
  view.feature_scale = viewer.scales.feature_scale;
  draw_frame(*viewer.mesh, viewer.options, view, area, frame_state());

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
  if (viewer.options.dual_viewport) {
    if (camera_dual.autospin(viewer.xf_dual)) glutPostRedisplay();
  } else {
    follow_main_camera();
  }
}

void reshape(int, int) {
  set_drawing_viewport();
  clear_screen(viewer.options);
  glutSwapBuffers();
  glutPostRedisplay();
}
