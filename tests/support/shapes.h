// Small analytic meshes built in code, shared by the tests and benchmarks.
#pragma once

#include "mesh/Polyx.h"

using namespace polyx;

namespace shapes {

// (0,0,0), (1,0,0), (0,1,0) with the face (0, 1, 2).
Polyx triangle();
// Faces (0, 1, 2) and (2, 1, 3) sharing the edge 1-2.
Polyx two_triangles();
// Regular tetrahedron inscribed in the unit sphere, outward faces.
Polyx tetrahedron();
// Regular octahedron with vertices at +-1 on each axis, outward faces.
Polyx octahedron();
// Regular icosahedron with vertices (0, +-1, +-g), (+-1, +-g, 0) and
// (+-g, 0, +-1), g the golden ratio; 20 outward faces.
Polyx icosahedron();
// The cube [0, 1]^3: vertex i at (i & 1, (i >> 1) & 1, (i >> 2) & 1), two
// outward triangles per side, 12 faces.
Polyx cube();
// The cube without its top (z = 1) side: an open cup of 10 outward faces.
Polyx cup();
// Flat nx x ny quads in the z = 0 plane, vertex (i, j) at (i, j, 0) * spacing,
// row-major (index = j * (nx + 1) + i), each quad cut into two triangles.
Polyx grid(int nx, int ny, float spacing = 1.0f);
// Latitude-longitude sphere of radius r about the origin: `rings` bands,
// `segments` around, two pole vertices. Outward faces unless `inward`.
Polyx sphere(float r, int rings, int segments, bool inward = false);
// Open cylinder of radius r and height h along z, outward faces.
Polyx cylinder(float r, float h, int rings, int segments);
// Torus about the z axis: tube radius r around a circle of radius R,
// nu steps around the axis and nv around the tube; 2 * nu * nv faces.
Polyx torus(float R, float r, int nu, int nv);
// The torus (R 1, r 0.4, 120 x 60) that the line tests see obliquely, where
// it has every kind of line: contours, suggestive contours on its inner
// side, ridges and highlights. Built once with strips, curvatures and their
// derivatives; tests may add connectivity to it but not change it.
Polyx &line_torus();
// The saddle z = (x^2 - y^2) / 2 sampled on an n x n grid over [-s, s]^2.
Polyx saddle(int n, float s);
// The faces of `m` in order, each with three vertices of its own, copies of
// its corners: the same surface unwelded, as some files store it.
Polyx unwelded(const Polyx &m);
// n faces around one edge: vertices 0 = (0,0,0) and 1 = (0,0,1), and vertex
// i + 2 at angle 2 pi i / n on the unit circle at z = 0.5, in face i
// (0, 1, i + 2), or (1, 0, i + 2) for odd i when `alternate`.
Polyx edge_fan(int n, bool alternate = false);

}  // namespace shapes
