// The frame: viewpoint, camera set-up, clear, the line pass of each view,
// the inset of dual mode, buffer swap, frame time and continued spinning.
#pragma once

#include "mesh/vec.h"

// Projection of the big view in dual mode, saved after its set-up each frame
// and loaded before the next depth probes of that view.
extern double dual_projection[16];

// The eye position in mesh coordinates: the inverse of xf applied to the
// origin. A singular xf (only a view file can hold one) keeps `last`.
point viewpoint_of(const double xf[16], const point &last);

// The dual mode's inset inside the viewport (x, y, w, h): an s x s square,
// s = min(w, h) / 3, about s / 10 in from the top right corner.
struct InsetRect {
  int x, y, size;
};
InsetRect inset_rect(int x, int y, int w, int h);

// Sets the viewport to the drawing area: the window minus the panel.
void set_drawing_viewport();
// Clears colour and depth: white, or light grey for the Gray mesh style.
void clear_screen();
// Sets the inset viewport from the current one; with draw_border it first
// frames it in black and leaves the scissor test on, clipped to the inset.
void inset_viewport(bool draw_border);

struct Camera;

// The matrices a view was drawn with, for work on its pixels afterwards.
struct ViewMatrices {
  double modelview[16], projection[16];
};

// One view: its camera's set-up about the bounding sphere, the clear, then
// the lines and the mesh under the view transform. `saved_projection`
// receives the set-up's projection and `used` the matrices, when given.
void draw_view(Camera &cam, const double xf[16], double *saved_projection,
               ViewMatrices *used = nullptr);

// Asks the next frame to save the drawing area to the next free image,
// read from the back buffer before the panel is drawn and before the swap.
void request_capture();

// The display callback.
void redraw();
// The reshape callback: clears the new drawing area and asks for a frame.
void reshape(int width, int height);
