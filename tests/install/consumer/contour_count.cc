// The occluding contours of a mesh from its default view, without OpenGL.
#include <cstdio>

#include "lines/line_pass.h"
#include "lines/mesh_setup.h"
#include "lines/view.h"
#include "own_types.h"

// Counts the points in the after-mesh line batches and reports through the exit code: 2 for a
// wrong argument count, 1 when the mesh doesn't open or no point comes out, 0 otherwise. The
// scales filled by open_mesh feed both the preparation and the view.
int main(int argc, char **argv) {
  if (argc != 2) return 2;
  polyx::set_verbose(0);
  orvex::MeshScales scales;
  polyx::Polyx *m = orvex::open_mesh(argv[1], scales);
  if (!m) return 1;
  orvex::DrawOptions opts;
  opts.draw_suggestive_contours = 0;
  orvex::prepare_for_drawing(*m, opts, scales);
  const polyx::Xform xf = orvex::default_view_xf(m->bounding_sphere.center,
                                                 m->bounding_sphere.radius, opts.field_of_view);
  const orvex::View view = orvex::make_view(xf, opts, scales.feature_scale, 0, 0, polyx::point());
  orvex::LinePassState pass;
  orvex::build_line_pass(*m, opts, view, pass);
  size_t points = 0;
  for (const orvex::LineBatch &b : pass.after_mesh.batches) points += b.count;
  printf("contour points %zu\n", points);
  return points > 0 ? 0 : 1;
}
