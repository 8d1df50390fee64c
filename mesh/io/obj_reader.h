// The OBJ reader: "v" lines give vertices, "f" (and "t") lines polygons.
//
// Only positions and polygon corners are read; normals, texture
// coordinates, groups and materials are ignored. Lines are read with at
// most 1023 characters; a longer line comes in parts, each taken as a line.
#pragma once

#include "mesh/Polyx.h"
#include "mesh/io/face_assembly.h"
#include "mesh/io/input_buffer.h"

namespace polyx {

// Reads OBJ lines from the cursor to the end of input. A polygon corner is
// the leading integer of its word (so "7/2/5" is vertex 7), 1-based, or
// negative to count back from the last vertex read so far. Polygons go to
// `pending` with 0-based indices. Fails when a vertex line lacks three
// numbers.
bool read_obj(InputBuffer &in, Polyx *mesh, PendingFaces &pending);

}  // namespace polyx
