// The STL format, text and binary, which carries no magic of its own: it is
// recognised from the content and read only where no other reader applies.
//
// Text STL: first word "solid", then "facet ... outer loop vertex x y z ...
// endloop endfacet" groups. Binary STL: an 80-byte header, a 32-bit
// little-endian triangle count n and n records of 50 bytes (a normal, three
// corners as floats, two attribute bytes), so the file is exactly
// 84 + 50 n bytes long. STL repeats the position of a shared corner in
// every triangle; the reader welds bit-identical positions (-0 and +0
// alike) into one vertex so that the mesh has connectivity, and drops
// triangles whose corners weld together. Normals are not read.
#pragma once

#include "mesh/Polyx.h"
#include "mesh/io/face_assembly.h"
#include "mesh/io/input_buffer.h"

namespace polyx {

enum class StlKind { none, text, binary };

// What the whole input is, wherever the cursor stands: binary when its size
// is 84 + 50 x the count at byte 80, text when its first word is "solid"
// and "facet" occurs in it (both case-insensitive), else none.
StlKind stl_kind(InputBuffer &in);

// Reads the whole input, from its first byte, as STL of the given kind.
// Fails with one line on standard error when a "vertex" lacks three
// numbers or the file gives no triangle.
bool read_stl(InputBuffer &in, StlKind kind, Polyx *mesh, PendingFaces &pending);

}  // namespace polyx
