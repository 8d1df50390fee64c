// Keyboard commands, from the window and replayed from the command line.
#pragma once

// An ordinary key; only its low 8 bits count, x and y are ignored.
void keyboard(unsigned char key, int x, int y);
// A GLUT special-key code (arrows); x and y are ignored.
void special_keys(int key, int x, int y);
