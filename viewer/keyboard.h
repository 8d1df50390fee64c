// Keyboard commands, from the window and replayed from the command line.
// The changes of the options live in apply_key and apply_special_key
// (lines/key_commands.h); these GLUT handlers run what those return and ask
// for a redraw.
#pragma once

namespace orvex {

// What an ordinary key does to the viewer, without asking for a redraw:
// the change of the options, then the action it returns.
void run_key(unsigned char key);
// An ordinary key; only its low 8 bits count, x and y are ignored.
void keyboard(unsigned char key, int x, int y);
// A GLUT special-key code (arrows); x and y are ignored.
void special_keys(int key, int x, int y);

}  // namespace orvex
