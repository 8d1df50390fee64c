// The VIVID range-scan format: big-endian binary, a 132-byte header
// ("VIVID" and 127 bytes not read), the vertex count and the vertices as
// three doubles each, then the face count and the faces, each a corner
// count and that many corner indices (32-bit integers).
#pragma once

#include "mesh/Polyx.h"
#include "mesh/io/face_assembly.h"
#include "mesh/io/input_buffer.h"

namespace polyx {

// Reads a VIVID file after its five magic bytes. Sets the vertex count
// outright (the vertices are narrowed to float). A file whose face data
// ends early still succeeds with the faces read so far. Fails with one line
// on standard error when the vertex count, a vertex or the face count is
// cut short, the vertex count is negative, or a corner is not one of the
// vertices.
bool read_vivid(InputBuffer &in, Polyx *mesh, PendingFaces &pending);

}  // namespace polyx
