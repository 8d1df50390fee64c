// The shaded surface under the lines: the mesh's triangle strips in one of
// five colour styles, lit by one of seven lighting textures, with optional
// edges and per-vertex direction fields. Everything is read from `viewer`.
#pragma once

#include <vector>

#include "mesh/Polyx.h"

// Draws viewer.mesh (strips, normals and curvatures must exist).
// On entry: modelview holds the view transform, projection set, blending off.
// On return: depth test on with GL_LEQUAL, depth writes off, polygon offset,
// culling and 2D texturing off, texture matrix identity, matrix mode
// GL_MODELVIEW, vertex/colour/texture-coordinate arrays disabled, line width
// and point size 1. The depth buffer holds the surface pushed back by the
// polygon offset, so lines on the surface pass a GL_LEQUAL test.
// Plain-coloured, unlit styles draw from display list 1, compiled on first
// use; no other code may own list 1 (glGenLists must not be used before it
// exists).
void draw_mesh();

// Deletes display list 1, which holds the vertex positions of the time it
// was compiled; call it whenever positions or strips change (smoothing,
// subdivision). The next plain-styled frame compiles it again. Needs the
// GL context, so call it from a GLUT callback.
void forget_mesh_display_list();

// One glDrawElements(GL_TRIANGLE_STRIP) per length-prefixed strip of
// `mesh.strips`; the vertex array must already point at `mesh.vertices`.
void draw_strips(const Polyx &mesh);

enum class DirectionField { normals, principal1, principal2, asymptotic, proj_view, view_perp };

// The GL_LINES segments (pairs of end points) of one direction field, with
// `len` half the mesh's feature size:
//   normals     v to v + 2 len n
//   principal*  v - len dir to v + len dir
//   asymptotic  where K < 0, the two asymptotic directions through v, each
//               of half-length 5 len feature_scale sqrt(-K)
//   proj_view   v to v + len w, w the view direction projected onto the
//               tangent plane, normalised
//   view_perp   v to v + len (n x w), normalised
// Replaces the contents of `out`. Pure; needs no GL.
void direction_segments(const Polyx &mesh, DirectionField field, float len, float feature_scale,
                        const point &viewpos, std::vector<point> &out);
