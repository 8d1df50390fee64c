#include "viewer/glut_layer.h"

#include <GL/freeglut.h>
#include <backends/imgui_impl_glut.h>
#include <imgui.h>

#include <cstdint>

#include "viewer/keyboard.h"
#include "viewer/mouse.h"
#include "viewer/panel.h"
#include "viewer/redraw.h"

// Every input and reshape event goes to the ImGui backend first, then to the
// viewer unless the panel takes it. ImGui's own WantCaptureMouse is computed
// at the last frame, with the pointer where it was then; a press is judged by
// where it happens instead, against the panel as last drawn.

namespace {

uint32_t held_buttons = 0;   // GLUT buttons down, as bits
bool drag_on_panel = false;  // the held buttons' drag started over the panel
bool pointer_on_panel = false;

bool has_panel() { return ImGui::GetCurrentContext() != nullptr; }

// ImGui shows hover, press and drag states only in a frame drawn after them:
// an event over the panel, the first one off it, and each of a drag begun on
// it ask for one. Elsewhere nothing of the panel changes, so nothing is asked.
void settle(int x, int y) {
  const bool on = panel_contains(x, y);
  if (on || pointer_on_panel || drag_on_panel) glutPostRedisplay();
  pointer_on_panel = on;
}

void on_mouse(int button, int state, int x, int y) {
  if (!has_panel()) {
    mouse(button, state, x, y);
    return;
  }
  const bool wheel = button == 3 || button == 4;
  if (wheel) {
    // freeglut reports the wheel as buttons 3 and 4; one step per press.
    if (state == GLUT_DOWN) ImGui_ImplGLUT_MouseWheelFunc(0, button == 3 ? 1 : -1, x, y);
  } else {
    if (state == GLUT_UP) panel_before_release();
    ImGui_ImplGLUT_MouseFunc(button, state, x, y);
    if (state == GLUT_DOWN) panel_note_press();
  }

  // The first press of a drag decides who gets the whole drag.
  if (state == GLUT_DOWN && held_buttons == 0) drag_on_panel = panel_contains(x, y);
  const bool to_panel = drag_on_panel;
  if (button >= 0 && button < 32) {
    if (state == GLUT_DOWN)
      held_buttons |= 1u << button;
    else
      held_buttons &= ~(1u << button);
  }
  if (!to_panel) mouse(button, state, x, y);
  settle(x, y);
  if (held_buttons == 0) drag_on_panel = false;
}

void on_motion(int x, int y) {
  if (has_panel()) ImGui_ImplGLUT_MotionFunc(x, y);
  if (!drag_on_panel) motion(x, y);
  if (has_panel()) settle(x, y);
}

void on_passive_motion(int x, int y) {
  if (!has_panel()) return;
  ImGui_ImplGLUT_MotionFunc(x, y);
  settle(x, y);
}

void on_keyboard(unsigned char key, int x, int y) {
  if (has_panel()) {
    ImGui_ImplGLUT_KeyboardFunc(key, x, y);
    panel_note_press();
    if (panel_wants_keys()) {
      glutPostRedisplay();
      return;
    }
  }
  keyboard(key, x, y);
}

// A key going up can close a text field (Return): redraw when one was or is
// in use.
void on_keyboard_up(unsigned char key, int x, int y) {
  if (!has_panel()) return;
  const bool field_was_on = panel_wants_keys();
  panel_before_release();
  ImGui_ImplGLUT_KeyboardUpFunc(key, x, y);
  if (field_was_on || panel_wants_keys()) glutPostRedisplay();
}

void on_special(int key, int x, int y) {
  if (has_panel()) {
    ImGui_ImplGLUT_SpecialFunc(key, x, y);
    panel_note_press();
    if (panel_wants_keys()) {
      glutPostRedisplay();
      return;
    }
  }
  special_keys(key, x, y);
}

void on_special_up(int key, int x, int y) {
  if (!has_panel()) return;
  const bool field_was_on = panel_wants_keys();
  panel_before_release();
  ImGui_ImplGLUT_SpecialUpFunc(key, x, y);
  if (field_was_on || panel_wants_keys()) glutPostRedisplay();
}

void on_reshape(int width, int height) {
  if (has_panel()) ImGui_ImplGLUT_ReshapeFunc(width, height);
  reshape(width, height);
}

}  // namespace

void register_callbacks() {
  glutDisplayFunc(redraw);
  glutMotionFunc(on_motion);
  glutPassiveMotionFunc(on_passive_motion);
  glutMouseFunc(on_mouse);
  glutKeyboardFunc(on_keyboard);
  glutKeyboardUpFunc(on_keyboard_up);
  glutSpecialFunc(on_special);
  glutSpecialUpFunc(on_special_up);
  glutReshapeFunc(on_reshape);
}
