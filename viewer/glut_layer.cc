#include "viewer/glut_layer.h"

#include <GL/freeglut.h>
#include <backends/imgui_impl_glut.h>
#include <imgui.h>

#include <cstdint>

#include "viewer/keyboard.h"
#include "viewer/mouse.h"
#include "viewer/panel.h"
#include "viewer/redraw.h"

namespace orvex {

using namespace polyx;

// Every input and reshape event goes to the ImGui backend first, then to the
// viewer unless the panel takes it. ImGui's own WantCaptureMouse is computed
// at the last frame, with the pointer where it was then; a press is judged by
// where it happens instead, against the panel as last drawn.

namespace {

uint32_t held_buttons = 0;   // GLUT buttons down, as bits
bool drag_on_panel = false;  // the held buttons' drag started over the panel
bool pointer_on_panel = false;

bool has_panel() { return ImGui::GetCurrentContext() != nullptr; }

// Before an event changes anything: the images asked for so far are taken
// of the scene as it is, and ImGui sees the input it holds in a frame of its
// own (which may press a button that asks for an image, taken at once too).
void begin_event() {
  take_pending_captures();
  if (!has_panel()) return;
  panel_before_input();
  take_pending_captures();
}

// ImGui shows hover, press and drag states only in a frame drawn after them:
// an event over the panel, the first one off it, and each of a drag begun on
// it ask for one. Elsewhere nothing of the panel changes, so nothing is asked.
void settle(int x, int y) {
  const bool on = panel_contains(x, y);
  if (on || pointer_on_panel || drag_on_panel) request_panel_redraw();
  pointer_on_panel = on;
}

void on_mouse(int button, int state, int x, int y) {
  begin_event();
  if (!has_panel()) {
    mouse(button, state, x, y);
    return;
  }
  const bool wheel = button == 3 || button == 4;
  if (wheel) {
    // freeglut reports the wheel as buttons 3 and 4; one step per press.
    if (state == GLUT_DOWN) ImGui_ImplGLUT_MouseWheelFunc(0, button == 3 ? 1 : -1, x, y);
  } else {
    ImGui_ImplGLUT_MouseFunc(button, state, x, y);
  }
  panel_after_input();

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
  begin_event();
  if (has_panel()) {
    ImGui_ImplGLUT_MotionFunc(x, y);
    panel_after_input();
  }
  if (!drag_on_panel) motion(x, y);
  if (has_panel()) settle(x, y);
}

void on_passive_motion(int x, int y) {
  if (!has_panel()) return;
  begin_event();
  ImGui_ImplGLUT_MotionFunc(x, y);
  panel_after_input();
  settle(x, y);
}

// A key for ImGui and, unless a text field of the panel takes the keys, for
// the viewer.
template <class ImGuiFunc, class ViewerFunc>
void on_key(int key, int x, int y, ImGuiFunc to_imgui, ViewerFunc to_viewer) {
  begin_event();
  if (has_panel()) {
    to_imgui(key, x, y);
    panel_after_input();
    if (panel_wants_keys()) {
      request_panel_redraw();
      return;
    }
  }
  to_viewer(key, x, y);
}

void on_keyboard(unsigned char key, int x, int y) {
  auto to_imgui = [](int k, int kx, int ky) {
    ImGui_ImplGLUT_KeyboardFunc((unsigned char)k, kx, ky);
  };
  auto to_viewer = [](int k, int kx, int ky) { keyboard((unsigned char)k, kx, ky); };
  on_key(key, x, y, to_imgui, to_viewer);
}

void on_special(int key, int x, int y) {
  on_key(key, x, y, ImGui_ImplGLUT_SpecialFunc, special_keys);
}

// A key going up can close a text field (Return): redraw when one was or is
// in use.
template <class ImGuiFunc>
void on_key_up(int key, int x, int y, ImGuiFunc to_imgui) {
  if (!has_panel()) return;
  begin_event();
  const bool field_was_on = panel_wants_keys();
  to_imgui(key, x, y);
  panel_after_input();
  if (field_was_on || panel_wants_keys()) request_panel_redraw();
}

void on_keyboard_up(unsigned char key, int x, int y) {
  on_key_up(key, x, y,
            [](int k, int kx, int ky) { ImGui_ImplGLUT_KeyboardUpFunc((unsigned char)k, kx, ky); });
}

void on_special_up(int key, int x, int y) { on_key_up(key, x, y, ImGui_ImplGLUT_SpecialUpFunc); }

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

}  // namespace orvex
