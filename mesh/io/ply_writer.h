// PLY files as the reader accepts them: text, and binary in either byte
// order, with positions, optional normals, colours (bytes or floats) and
// confidences, and one geometry element: the range grid when there is one,
// else the triangle strips, else the faces.
#pragma once

#include "mesh/Polyx.h"
#include "mesh/io/buffered_writer.h"

namespace polyx {

// The header from "ply" to "end_header". `format` is "ascii",
// "binary_big_endian" or "binary_little_endian"; normals are declared when
// asked for and present.
void write_ply_header(BufferedWriter &out, const Polyx &mesh, const char *format, bool grid,
                      bool strips, bool normals, bool float_colors);

// Text PLY; computes normals first when they are asked for.
void write_ply_ascii(Polyx *mesh, BufferedWriter &out, bool normals, bool float_colors);

// Binary PLY, big-endian when `big_endian`. Values are byte-swapped on
// their way into the output buffer, so the mesh's arrays are never swapped
// in place; the strip list is turned into its -1-terminated form for the
// write and back.
void write_ply_binary(Polyx *mesh, BufferedWriter &out, bool big_endian, bool normals,
                      bool float_colors);

}  // namespace polyx
