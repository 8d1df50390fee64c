// The keyboard's letters as changes of DrawOptions, without a window: the
// viewer's key handler, its command-line letters and the offscreen renderer
// all go through apply_key, so a letter means the same everywhere.
#pragma once

#include <string>

#include "lines/draw_options.h"

namespace orvex {

// What a key asks for beyond a change of the options: each needs the mesh,
// the view, the window or the process, so the front end runs it.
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

// Applies an ordinary key to `opts` (toggles, cycles, counts, thresholds,
// field of view) and returns what else it asks for. `mesh_has_colors`
// decides whether the mesh-style cycle (u) stops at "Mesh colors". Keys
// without a command change nothing and return none.
KeyAction apply_key(DrawOptions &opts, unsigned char key, bool mesh_has_colors);

// The arrow keys, with GLUT's codes for them.
enum SpecialKey { kKeyLeft = 100, kKeyUp = 101, kKeyRight = 102, kKeyDown = 103 };

// Applies a special key (the arrows scale the thresholds); other codes do nothing.
void apply_special_key(DrawOptions &opts, int key);

// Key letters as written on a command line or in a manifest, where a
// control key cannot be typed: ^X is Ctrl-X (either case of the letter) and
// ^^ a caret; every other character stands for itself. Appends the keys to
// `keys`; false for a ^ before anything else (`keys` then holds the keys
// before it).
bool decode_key_letters(const char *text, std::string &keys);

}  // namespace orvex
