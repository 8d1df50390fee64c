// The window's callbacks: the display callback is registered with freeglut
// directly; input and reshape go through one dispatch layer so that the
// panel can see them before the viewer does.
#pragma once

void register_callbacks();

// The display callback: draws one frame.
void redraw();
// The reshape callback: the drawing area follows the window.
void reshape(int width, int height);
