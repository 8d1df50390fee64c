// The viewer's view file commands: the file beside the mesh holds the main
// view transform (its format and checks are in lines/view.h).
#pragma once

namespace orvex {

// Stops spinning, takes the view file's transform (when usable) or the
// default view (the mesh centred, seen along -z from 3.5 / field_of_view
// radii), lets the second view follow, and resets the light direction.
void reset_view();
// Writes the main view to the view file; failures are silent.
void save_view();

}  // namespace orvex
