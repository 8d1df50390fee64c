// PLACEHOLDER: replaced by the smoothing implementation.
#include "mesh/Polyx.h"
void Polyx::smooth_normals(float) {}
void Polyx::smooth_curvatures(float) {}
void Polyx::smooth_curv_derivs(float) {}
void Polyx::smooth_mesh(float) {}
void Polyx::smooth_mesh_bilateral(float, float) {}
vec Polyx::gaussian_vertex_average(const std::vector<vec> &, int, float) { return vec(); }
