// Keyboard commands, from the window and replayed from the command line.
// The changes of state live in apply_key and apply_special_key, which need
// no GL; the GLUT handlers run what those return and ask for a redraw.
#pragma once

#include "viewer/camera.h"
#include "viewer/viewer_state.h"

// What a key asks for beyond a change of `ViewerState`: each needs the GL
// context, the view file or the process, so the handler runs it.
enum class KeyAction {
  none,
  quit,            // q, Q, Esc, Ctrl-Q
  reset_view,      // space
  save_view,       // x
  capture,         // I
  smooth_mesh,     // S
  smooth_normals,  // s
  smooth_curv,     // C
  smooth_dcurv,    // X
  subdivide,       // V, Ctrl-S
};

// Applies an ordinary key to `state` (toggles, cycles, counts, thresholds,
// field of view) and returns what else it asks for. Z and z write both
// state.field_of_view and main_camera.field_of_view. Keys without a
// command change nothing and return none.
KeyAction apply_key(ViewerState &state, Camera &main_camera, unsigned char key);
// Applies a GLUT special-key code (the arrows scale the thresholds).
void apply_special_key(ViewerState &state, int key);

// An ordinary key; only its low 8 bits count, x and y are ignored.
void keyboard(unsigned char key, int x, int y);
// A GLUT special-key code (arrows); x and y are ignored.
void special_keys(int key, int x, int y);
