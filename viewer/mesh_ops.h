// The five mesh operations of the panel's buttons and their keys: each
// changes the mesh through the library, empties what the change makes
// stale, and asks again for what the drawing needs.
#pragma once

#include "viewer/viewer_state.h"

enum class MeshOp { smooth_mesh, smooth_normals, smooth_curv, smooth_dcurv, subdivide };

// One operation on state.mesh: "\r" on standard output first, then the
// library call (smoothings with state.smoothing_sigma, which then grows by
// 1.1), the emptying of stale attributes and their recomputation, and the
// emptying of the curvature colour caches. `forget_display_list` is called
// right after the positions change (smooth_mesh, subdivide); the GL handlers
// pass forget_mesh_display_list, tests a GL-free stand-in.
void run_mesh_op(ViewerState &state, MeshOp op, void (*forget_display_list)());

// Button callbacks take the button id and ignore it; keys pass 0. They act
// on `viewer` and need the GL context.
void op_smooth_mesh(int id = 0);     // "Smooth Mesh", key S
void op_smooth_normals(int id = 0);  // "Smooth Normals", key s
void op_smooth_curv(int id = 0);     // "Smooth Curv", key C
void op_smooth_dcurv(int id = 0);    // "Smooth DCurv", key X
void op_subdivide(int id = 0);       // "Subdivide Mesh", keys V and Ctrl-S
