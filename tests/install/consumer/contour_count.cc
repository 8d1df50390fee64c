// The occluding contours of a mesh from its default view, without OpenGL.
#include <cstdio>

#include "lines/line_pass.h"
#include "lines/mesh_setup.h"
#include "lines/view.h"

// Builds the line batches for the mesh named on the command line and sums their vertex counts.
// Exits with 0 only if that sum is positive, with 2 on a wrong argument count and otherwise with
// 1.
int main(int argc, char **argv) {
  if (argc != 2) return 2;
  set_verbose(0);
  MeshScales scales;
  Polyx *m = open_mesh(argv[1], scales);
  if (!m) return 1;
  DrawOptions opts;
  // Left on, these could add to the sum.
  opts.draw_suggestive_contours = 0;
  double xf[16];
  default_view_xf(m->bounding_sphere.center, m->bounding_sphere.radius, opts.field_of_view, xf);
  const View view = make_view(xf, opts, scales.feature_scale, 0, 0, point());
  LinePassState pass;
  build_line_pass(*m, opts, view, pass);
  size_t points = 0;
  for (const LineBatch &b : pass.after_mesh.batches) points += b.count;
  printf("contour points %zu\n", points);
  return points > 0 ? 0 : 1;
}
