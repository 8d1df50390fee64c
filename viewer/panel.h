// The control panel: one Dear ImGui window pinned to the bottom edge of the
// main window, full width, as tall as its content. A collapsing header
// "Options" (closed at start) holds six columns of controls bound to the
// ViewerState variables; ImGui draws from the variables every frame, so a
// change made by a key or the mouse shows in the next frame.
#pragma once

namespace orvex {

// Creates the ImGui context (no ini file), its style and font, without GL
// or GLUT: enough to build the panel headless.
void panel_setup_context();

// Start-up: panel_setup_context(), the GLUT and OpenGL2 backends for the
// current window, and the reset of the "Direction" control. Needs the
// window and its GL context.
void panel_init();

// Submits the panel's widgets for this ImGui frame (between NewFrame and
// Render or EndFrame) and measures it. Returns true when a control changed
// a variable or a button ran its operation. No GL, no GLUT.
bool build_panel();

// One frame of the panel over the whole window, drawn last in each frame.
// Asks for another redraw when the frame changed a variable or the panel's
// height or layout has not settled yet.
void draw_panel();

// For the GLUT layer. ImGui reads the pointer, the buttons and the keys
// only when a frame starts, so an event handed to it before a frame has
// seen the one before would overwrite it: a release would come before the
// slider saw the last motion, a press and release together would make no
// click. panel_before_input runs one frame without drawing when ImGui holds
// input no frame has seen yet; panel_after_input notes that it now does.
// So every event is seen by a frame of its own, in order, however slowly
// the scene draws.
void panel_before_input();
void panel_after_input();

// The panel's height in pixels as measured in the last frame (0 before the
// first); the drawing area is the window minus this strip at the bottom.
int panel_height();
// The height of the panel's strip as a new window of this size first shows
// it (closed), measured on an ImGui context of its own that needs no
// display; the current context, if any, stays current.
int closed_panel_height(int window_width, int window_height);
// The drawing area's height in a window `window_height` tall under a panel
// strip `panel` pixels tall.
int drawing_height(int window_height, int panel);
// Whether window pixel (x, y) (y from the top) lies on the panel as last
// drawn: where ImGui would want a mouse press that starts there.
bool panel_contains(int x, int y);
// Whether a text field of the panel is active and takes the keys.
bool panel_wants_keys();

// What the last build measured, for the tests and the settling rule.
struct PanelMetrics {
  int height = 0;              // window height, pixels
  float content_width = 0;     // width the columns need, window padding included
  bool options_open = false;   // the "Options" header
  int mesh_style_buttons = 0;  // radio buttons of the "Mesh style:" group
};
const PanelMetrics &panel_metrics();

// An ImGui check box bound to an int flag (ImGui's take a bool): shows the
// flag as checked when it is not 0 and writes 1 or 0 when clicked. Returns
// true when the flag changed.
bool checkbox_int(const char *label, int *flag);

// A spinner's value after an edit: v clamped to lo..hi.
int clamp_spinner(int v, int lo, int hi);
// A spinner with int limits: an edit field 120 pixels wide with step
// buttons; an edit or a step is clamped to lo..hi. A value set elsewhere (a
// key) is shown as it is. Returns true after an edit.
bool spinner_int(const char *label, int *v, int lo, int hi);

}  // namespace orvex
