// The ray-tracer scene format: white-space-separated words, of which only
// "#vertex x y z" (a vertex) and "#shape_triangle material a b c" (a face,
// the material ignored) are read; every other word is skipped, so the
// camera, lights, materials and the normals and texture coordinates after
// a written vertex pass by unread.
#pragma once

#include "mesh/Polyx.h"
#include "mesh/io/face_assembly.h"
#include "mesh/io/input_buffer.h"

namespace polyx {

// Reads ray words from the cursor (at the file's leading '#') to the end of
// input. Keywords compare case-insensitively as prefixes of a word, except
// that "#vertex_num" (the vertex count the library's writer puts before
// its vertices) is an ordinary word. Fails when "#vertex" lacks three
// numbers or "#shape_triangle" four integers.
bool read_ray(InputBuffer &in, Polyx *mesh, PendingFaces &pending);

}  // namespace polyx
