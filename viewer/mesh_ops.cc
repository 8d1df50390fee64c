#include "viewer/mesh_ops.h"

#include <cstdio>

#include "mesh/Polyx.h"
#include "render/mesh_render.h"

void run_mesh_op(ViewerState &state, MeshOp op, void (*forget_display_list)()) {
  // The frame-time line is then overwritten by the operation's own messages.
  fputs("\r", stdout);
  fflush(stdout);
  Polyx &m = *state.mesh;
  switch (op) {
    case MeshOp::smooth_mesh:
      m.smooth_mesh(state.smoothing_sigma);
      // Display list 1 holds the old positions.
      forget_display_list();
      m.point_areas.clear();
      m.normals.clear();
      m.k1.clear();
      m.curv_deriv.clear();
      m.ensure_normals();
      m.ensure_curvatures();  // recomputes the point areas first
      m.ensure_curv_derivs();
      break;
    case MeshOp::smooth_normals:
      m.smooth_normals(state.smoothing_sigma);
      // An empty k1 makes ensure_curvatures redo all four curvature arrays.
      m.k1.clear();
      m.curv_deriv.clear();
      m.ensure_curvatures();
      m.ensure_curv_derivs();
      break;
    case MeshOp::smooth_curv:
      m.smooth_curvatures(state.smoothing_sigma);
      m.curv_deriv.clear();
      m.ensure_curv_derivs();
      break;
    case MeshOp::smooth_dcurv:
      m.smooth_curv_derivs(state.smoothing_sigma);
      break;
    case MeshOp::subdivide:
      // Empties the derived attributes itself; the bounding sphere keeps its
      // centre and radius, which the camera goes on reading.
      m.subdivide_mesh(1);
      forget_display_list();
      m.ensure_strips();
      m.ensure_normals();
      m.ensure_point_areas();
      m.ensure_curvatures();
      m.ensure_curv_derivs();
      break;
  }
  // Each smoothing is 10 % wider than the one before.
  if (op != MeshOp::subdivide) state.smoothing_sigma *= 1.1f;
  state.curv_colors.clear();
  state.curv_grays.clear();
}

void op_smooth_mesh(int) { run_mesh_op(viewer, MeshOp::smooth_mesh, forget_mesh_display_list); }
void op_smooth_normals(int) {
  run_mesh_op(viewer, MeshOp::smooth_normals, forget_mesh_display_list);
}
void op_smooth_curv(int) { run_mesh_op(viewer, MeshOp::smooth_curv, forget_mesh_display_list); }
void op_smooth_dcurv(int) { run_mesh_op(viewer, MeshOp::smooth_dcurv, forget_mesh_display_list); }
void op_subdivide(int) { run_mesh_op(viewer, MeshOp::subdivide, forget_mesh_display_list); }
