// The window's frame: the drawing area, the frame of render/frame.h for the
// viewer's options and views, the captures, the panel, the buffer swap, the
// frame time and continued spinning.
#pragma once

#include "render/frame.h"

namespace orvex {

// What the window keeps from frame to frame (the dual view's projection,
// which the mouse's depth probes also read, among it).
FrameState &frame_state();

// Sets the viewport to the drawing area: the window minus the panel.
void set_drawing_viewport();

// Asks for a frame that draws the scene again: something it shows changed
// (an option, a view, the mesh, the window's size).
void request_scene_redraw();
// Asks for a frame in which only the panel may look different (hover,
// a header settling): the scene is drawn from the last frame's picture.
void request_panel_redraw();

// Asks for an image of the drawing area, saved to the next free name. Each
// request saves its own image, in the order asked, showing the scene as it
// was when asked: the GLUT layer takes pending requests before it hands on
// the next input event, and a frame takes those still pending, read from
// the back buffer before the panel is drawn.
void request_capture();
// Outside the display callback, once the window has drawn a frame: draws
// the scene for the pending requests and saves one image for each.
void take_pending_captures();

// The display callback.
void redraw();
// The reshape callback: clears the new drawing area and asks for a frame.
void reshape(int width, int height);

}  // namespace orvex
