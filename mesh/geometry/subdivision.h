// Schemes of Polyx::subdivide_mesh, one step of 1-to-4 triangle subdivision.
//
// Every edge gets one new vertex, appended after the old vertices in the
// order in which faces (in index order, corners 0, 1, 2) first meet their
// edges; the vertex on the edge opposite corner k of a face is the one of
// that face's corner k. Old face i, with corners (A, B, C) and edge vertices
// (A', B', C'), becomes the middle triangle (A', B', C'), and its corner
// triangles (A, C', B'), (B, A', C'), (C, B', A') stand at F + 3i, F + 3i + 1,
// F + 3i + 2 (F the old face count). New colours and confidences are the
// means of the edge's end points. On return only vertices, faces, colors and
// confidences remain; every derived array and connectivity table is empty,
// and the bounding volumes are not valid.
//
// A value that names no scheme (an int cast to it) reports an error message
// (log_message) and leaves the mesh untouched.
#pragma once

namespace polyx {

enum class SubdivisionScheme {
  // Midpoints on every edge; old vertices stay.
  midpoint_split = 0,
  // Loop: 3/8 of the end points and 1/8 of the opposite corners on interior
  // edges, midpoints on boundary edges; old vertices move by the Loop vertex
  // rule, whose own weight comes from a fixed table (0.625 past valence 5)...
  loop_fixed_weights = 1,
  // ... from (3/8 + 1/4 cos(2 pi / n))^2 + 3/8 ...
  loop_formula_weights = 2,
  // ... or from the table of the extraordinary rules, which also give the
  // edge vertices next to a vertex whose valence is not 6.
  loop_extraordinary_rules = 3,
  // Interpolating butterfly on interior edges and the four-point rule on
  // boundary edges; old vertices stay.
  butterfly_basic = 4,
  // Butterfly with the extraordinary rule next to a vertex of valence other
  // than 6.
  butterfly_extraordinary_rules = 5,
};

}  // namespace polyx
