// The five mesh operations of the panel's buttons and their keys: each
// changes the mesh through the library, empties what the change makes
// stale, and asks again for what the drawing needs.
#pragma once

// Button callbacks take the button id and ignore it; keys pass 0.
void op_smooth_mesh(int id = 0);     // "Smooth Mesh", key S
void op_smooth_normals(int id = 0);  // "Smooth Normals", key s
void op_smooth_curv(int id = 0);     // "Smooth Curv", key C
void op_smooth_dcurv(int id = 0);    // "Smooth DCurv", key X
void op_subdivide(int id = 0);       // "Subdivide Mesh", keys V and Ctrl-S
