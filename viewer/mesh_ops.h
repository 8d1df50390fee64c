// The five mesh operations of the panel's buttons and their keys, run on
// the viewer's mesh: each goes through run_mesh_op (lines/mesh_setup.h),
// whose new mesh revision tells the window's renderer what became stale.
#pragma once

#include "lines/mesh_setup.h"

namespace orvex {

// One operation on viewer.mesh: "\r" on standard output first (the frame-time
// line is then overwritten by the operation's own messages), then the
// operation.
void run_viewer_mesh_op(MeshOp op);

// Button callbacks take the button id and ignore it; keys pass 0.
void op_smooth_mesh(int id = 0);     // "Smooth Mesh", key S
void op_smooth_normals(int id = 0);  // "Smooth Normals", key s
void op_smooth_curv(int id = 0);     // "Smooth Curv", key C
void op_smooth_dcurv(int id = 0);    // "Smooth DCurv", key X
void op_subdivide(int id = 0);       // "Subdivide Mesh", keys V and Ctrl-S

}  // namespace orvex
