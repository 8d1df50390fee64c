#include "viewer/redraw.h"

#include <GL/freeglut.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "lines/empty_drawing.h"
#include "viewer/capture.h"
#include "viewer/mouse.h"
#include "viewer/panel.h"
#include "viewer/scene_cache.h"
#include "viewer/viewer_state.h"

namespace orvex {

using namespace polyx;

namespace {

int pending_captures = 0;
bool scene_stale = true;   // something the scene shows changed since it was drawn
bool frame_drawn = false;  // the window has drawn its first frame
bool empty_noted = false;  // the note on a blank drawing was given
SceneCache scene_cache;

float seconds_since(const timeval &t0) {
  timeval t1;
  gettimeofday(&t1, nullptr);
  return (t1.tv_usec - t0.tv_usec) * 1e-6f + float(t1.tv_sec - t0.tv_sec);
}

// The mesh and its lines in the drawing area, kept for the frames that only
// the panel changes. Leaves the viewport on the drawing area.
void draw_scene(const int area[4]) {
  // What the options ask of the mesh is made before the frame, which only reads it.
  prepare_for_drawing(*viewer.mesh, viewer.options, viewer.scales);
  FrameView view;
  view.xf = &viewer.xf;
  view.camera = &camera;
  view.xf_dual = &viewer.xf_dual;
  view.camera_dual = &camera_dual;
  view.feature_scale = viewer.scales.feature_scale;
  view.direction_length = viewer.scales.direction_length;
  draw_frame(*viewer.mesh, viewer.options, view, area, frame_state());
  // Once for the mesh, not every frame: the first frame that shows nothing says why.
  if (!empty_noted) {
    const std::string note =
        empty_drawing_note(*viewer.mesh, viewer.options, frame_state().render.lines);
    if (!note.empty()) {
      fprintf(stderr, "%s: %s\n", viewer.program.c_str(), note.c_str());
      empty_noted = true;
    }
  }
  scene_cache.store(area, viewer.mesh->revision);
  scene_stale = false;
  glViewport(area[0], area[1], area[2], area[3]);
}

void save_pending_captures() {
  for (; pending_captures > 0; pending_captures--) screen_capture();
}

}  // namespace

FrameState &frame_state() {
  static FrameState state;
  return state;
}

void set_drawing_viewport() {
  // The panel's strip at the bottom, as measured in the last frame, is not
  // drawing area.
  const int width = glutGet(GLUT_WINDOW_WIDTH), height = glutGet(GLUT_WINDOW_HEIGHT);
  const int area = drawing_height(height, panel_height());
  glViewport(0, height - area, width, area);
}

void request_scene_redraw() {
  scene_stale = true;
  glutPostRedisplay();
}

void request_panel_redraw() { glutPostRedisplay(); }

void request_capture() {
  pending_captures++;
  glutPostRedisplay();
}

void take_pending_captures() {
  if (pending_captures == 0 || !frame_drawn) return;
  set_drawing_viewport();
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);
  // A scene drawn for the images, in the back buffer; the window's next
  // frame shows it from the cache with the panel over it.
  draw_scene(area);
  save_pending_captures();
  glutPostRedisplay();
}

void redraw() {
  timeval t0;
  gettimeofday(&t0, nullptr);
  set_drawing_viewport();
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);

  // Captures read the back buffer, so they need the scene drawn into it.
  const bool draw =
      scene_stale || pending_captures > 0 || !scene_cache.holds(area, viewer.mesh->revision);
  if (draw) {
    draw_scene(area);
    save_pending_captures();
  } else {
    scene_cache.draw();
  }
  // Last, over the whole window, and after the captures, which must not show it.
  timeval t_panel;
  gettimeofday(&t_panel, nullptr);
  draw_panel();
  glutSwapBuffers();
  frame_drawn = true;
  // The frame time is that of drawing the scene; a frame that only draws
  // the panel over the kept picture reports nothing.
  if (draw) {
    const float frame_ms = seconds_since(t0) * 1000.0f;
    printf("\rElapsed time: %.2f msec.", frame_ms);
    fflush(stdout);
    if (viewer.print_timing) {
      const FrameTiming &t = frame_state().timing;
      fprintf(stderr,
              "timing: camera %.1f, extraction %.1f, mesh %.1f, lines %.1f, panel and swap "
              "%.1f, frame %.1f ms\n",
              t.setup_ms, t.extract_ms, t.mesh_ms, t.lines_ms, seconds_since(t_panel) * 1000.0f,
              frame_ms);
    }
  }

  if (camera.autospin(viewer.xf)) request_scene_redraw();
  if (viewer.options.dual_viewport) {
    if (camera_dual.autospin(viewer.xf_dual)) request_scene_redraw();
  } else {
    follow_main_camera();
  }
}

void reshape(int, int) {
  set_drawing_viewport();
  clear_screen(viewer.options);
  glutSwapBuffers();
  request_scene_redraw();
}

}  // namespace orvex
