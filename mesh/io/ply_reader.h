// The PLY reader: text and both binary byte orders, with vertex, face,
// triangle-strip ("tristrips") and range-grid elements.
//
// The header is read line by line (at most 1023 characters a line; longer
// lines come in parts, each taken as a line) into a description of the
// body: what to skip before and after the vertex element, where the vertex
// fields lie, and which geometry element follows. Elements declared after
// the geometry element are never read. Keywords compare case-insensitively
// as prefixes of a line. Positions, normals and float colours may be
// stored as doubles; a face's index list may have any 1-, 2- or 4-byte
// integer count with int or uint indices. List properties of the vertex
// element are stepped over.
#pragma once

#include "mesh/Polyx.h"
#include "mesh/io/face_assembly.h"
#include "mesh/io/input_buffer.h"

namespace polyx {

// Reads a PLY file whose "ply" magic line the caller has consumed. Faces go
// through `pending`; strips are checked against the vertices and stored
// length-prefixed; a range grid is read and triangulated. Prints the
// messages of its failures on standard error and returns false.
bool read_ply(InputBuffer &in, Polyx *mesh, PendingFaces &pending);

// For a header line "property <type> ...": adds the size of a scalar type
// (in bytes for a binary file, 1 for a text file) to `size`. The longest
// type name that prefixes the rest of the line decides. Any other line,
// list properties included, fails through in.fail with "Unsupported vertex
// property in [name]: <line>".
bool ply_type_size(const char *line, int &size, bool binary, InputBuffer &in);

}  // namespace polyx
