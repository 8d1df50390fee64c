/*
 * Funnels the panel's button callbacks and run_key into one function, so a mesh operation runs the
 * same way from either.
 */
#include "viewer/mesh_ops.h"

#include <cstdio>

#include "viewer/viewer_state.h"

namespace orvex {

using namespace polyx;

void run_viewer_mesh_op(MeshOp op) {
  fputs("\r", stdout);
  // With no newline, a buffered "\r" could otherwise stay unwritten while the operation runs.
  fflush(stdout);
  // Requires viewer.mesh to be non-null.
  run_mesh_op(*viewer.mesh, op, viewer.scales);
}

void op_smooth_mesh(int) { run_viewer_mesh_op(MeshOp::smooth_mesh); }
void op_smooth_normals(int) { run_viewer_mesh_op(MeshOp::smooth_normals); }
void op_smooth_curv(int) { run_viewer_mesh_op(MeshOp::smooth_curv); }
void op_smooth_dcurv(int) { run_viewer_mesh_op(MeshOp::smooth_dcurv); }
void op_subdivide(int) { run_viewer_mesh_op(MeshOp::subdivide); }

}  // namespace orvex
