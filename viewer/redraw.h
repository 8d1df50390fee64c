// The window's frame: the drawing area, the frame of render/frame.h for the
// viewer's options and views, the capture, the panel, the buffer swap, the
// frame time and continued spinning.
#pragma once

#include "render/frame.h"

// What the window keeps from frame to frame (the dual view's projection,
// which the mouse's depth probes also read, among it).
FrameState &frame_state();

// Sets the viewport to the drawing area: the window minus the panel.
void set_drawing_viewport();

// Asks the next frame to save the drawing area to the next free image,
// read from the back buffer before the panel is drawn and before the swap.
void request_capture();

// The display callback.
void redraw();
// The reshape callback: clears the new drawing area and asks for a frame.
void reshape(int width, int height);
