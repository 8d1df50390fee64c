// The view file beside the mesh: the main view transform as four lines of
// four numbers, matrix row by row.
#pragma once

#include <string>

#include "mesh/vec.h"

// Reads a view file into xf (column-major). False, leaving xf alone, when
// the file is missing, short, unreadable, or its last number is not
// followed by white space (the stream then ends in an end-of-file state).
bool read_view_file(const std::string &name, double xf[16]);
// Writes xf; false when the file cannot be written.
bool write_view_file(const std::string &name, const double xf[16]);

// True when xf can be inverted into a finite viewpoint and maps center to
// a finite point: what the redraw and the camera need of a view.
bool view_is_usable(const double xf[16], const point &center);

// Stops spinning, takes the view file's transform (when usable) or the default view (the
// mesh centred, seen along -z from 3.5 / field_of_view radii), lets the
// second view follow, and resets the light direction.
void reset_view();
// Writes the main view to the view file; failures are silent.
void save_view();
