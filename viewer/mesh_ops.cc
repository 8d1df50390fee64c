// PLACEHOLDER: replaced by the mesh operations.
#include "viewer/mesh_ops.h"
void op_smooth_mesh(int) {}
void op_smooth_normals(int) {}
void op_smooth_curv(int) {}
void op_smooth_dcurv(int) {}
void op_subdivide(int) {}
