// C++ source that rebuilds the mesh: static tables of positions, optional
// normals and colours, and faces, and a function make_<name>() that copies
// them into a new Polyx.
#pragma once

#include <string>

#include "mesh/Polyx.h"
#include "mesh/io/buffered_writer.h"

namespace polyx {

// The identifier made from an output file name: its base name (no
// directory) cut at the last '.', every character that cannot stand in an
// identifier replaced by '_', and a leading '_' when it would start with a
// digit. "out/dir/my-mesh.cc" gives "my_mesh", "3d.cc" gives "_3d".
std::string cc_identifier(const char *filename);

// Writes the source of "Polyx *make_<identifier>()". Faces are unpacked
// from strips or a grid first; normals are computed and included when
// asked for; colours are included when present, as floats or as a byte
// table that the function turns into floats in 0..1. A mesh without faces
// gets no face table (a zero-length array would not compile).
void write_cc(BufferedWriter &out, Polyx *mesh, const std::string &identifier, bool normals,
              bool float_colors);

}  // namespace polyx
