// Meshes as files give them, mended for drawing: a triangle soup welded at
// its repeated positions, and every connected part wound one way and
// outwards, which back-face culling and the contours' sides take for granted.
#pragma once

#include <cstddef>

namespace polyx {

class Polyx;

// When the faces share almost no edge (fewer than a tenth of the distinct
// edges lie in two faces or more) while at least a third of the vertices
// that faces use repeat the exact position of another: merges each of
// those into the first at its position, which keeps its colour, normal and
// the rest (vertices of no face stay as they are).
// Returns the vertices merged; 0, touching nothing, on any other mesh and
// on one held as strips or a grid. A merge renumbers the vertices (as
// remap_verts does) and empties the connectivity tables.
size_t weld_repeated_vertices(Polyx &mesh);

// Winds each part (faces joined across edges that lie in exactly two
// faces; along a seam, where two boundary vertices share a position, they
// count as one) one way: from the part's first face across those edges,
// keeping the winding that most of its faces have (the first face's on a
// tie). Then turns outside out each closed part (no boundary or
// non-manifold edge) whose enclosed volume is negative. Faces that repeat
// a vertex or have an edge in three faces or more (where layers or fins
// meet, no side is the outside) take no part and keep their winding. A
// face is flipped by swapping its last two corners. Returns the faces
// whose winding changed. Builds the across-edge table; when a face
// changed, it and the curvatures are emptied, and stored normals that on
// the whole point against the new winding are reversed. A mesh held as
// strips or a grid is left alone.
size_t orient_faces(Polyx &mesh);

// What mend_mesh did.
struct MendCounts {
  size_t merged = 0;   // vertices merged by the weld
  size_t flipped = 0;  // faces whose winding changed
};

// The weld, then the orientation, each with one note naming `name` when
// it changed something; silent on a mesh with nothing to mend.
MendCounts mend_mesh(Polyx &mesh, const char *name);

}  // namespace polyx
