// The 3DS format: little-endian chunks, each a 16-bit id and a 32-bit
// length that counts its 6 header bytes, its data and its sub-chunks.
//
// The reader walks into the main, editor, named-object and triangle-mesh
// chunks, reads every vertex list (three floats per vertex) and face list
// (three 16-bit corners and a flag word per face), and steps over every
// other chunk by its length. Each triangle mesh numbers its corners from
// its own first vertex, so the faces of several objects index the right
// vertices.
#pragma once

#include "mesh/Polyx.h"
#include "mesh/io/face_assembly.h"
#include "mesh/io/input_buffer.h"

namespace polyx {

// Reads a 3DS file from its first byte. The byte-order plausibility test
// of the vertex reader may flip the byte order, which then holds for every
// later chunk. A chunk shorter than its header, a chunk that runs past its
// parent or the file, a list longer than its chunk and a corner beyond the
// vertices read so far fail with one line on standard error; a header cut
// short fails without one.
bool read_3ds(InputBuffer &in, Polyx *mesh, PendingFaces &pending);

}  // namespace polyx
