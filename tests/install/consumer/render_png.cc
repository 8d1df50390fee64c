// The default frame of a mesh drawn offscreen into a PNG; prints how many
// pixels are dark (the lines).
#include <cstdio>

#include "lines/mesh_setup.h"
#include "own_types.h"
#include "render/frame.h"
#include "render/headless_context.h"
#include "render/image_file.h"

// Opens the mesh, creates the offscreen context, draws one settled frame, then reads the pixels
// back for both the PNG and the count. Exit code 2 means wrong arguments and 1 a failed step; the
// dark count is only printed, so zero still exits 0.
int main(int argc, char **argv) {
  if (argc != 3) return 2;
  polyx::set_verbose(0);
  orvex::MeshScales scales;
  polyx::Polyx *m = orvex::open_mesh(argv[1], scales);
  if (!m) return 1;
  const int w = 320, h = 240;
  orvex::HeadlessContext ctx;
  if (!ctx.create(w, h)) {
    fprintf(stderr, "%s\n", ctx.error().c_str());
    return 1;
  }
  orvex::DrawOptions opts;
  orvex::prepare_for_drawing(*m, opts, scales);
  const polyx::Xform xf = orvex::default_view_xf(m->bounding_sphere.center,
                                                 m->bounding_sphere.radius, opts.field_of_view);
  orvex::Camera camera, camera_dual;
  orvex::FrameView view;
  // The view holds pointers, so xf and both cameras must outlive the draw call.
  view.xf = view.xf_dual = &xf;
  view.camera = &camera;
  view.camera_dual = &camera_dual;
  view.feature_scale = scales.feature_scale;
  view.direction_length = scales.direction_length;
  orvex::FrameState state;
  const int area[4] = {0, 0, w, h};
  orvex::draw_settled_frame(*m, opts, view, area, state);
  const std::vector<unsigned char> rgb = orvex::read_rgb_pixels(0, 0, w, h);
  if (!orvex::write_png_bottom_up(argv[2], w, h, rgb)) return 1;
  size_t dark = 0;
  // Three bytes per pixel, so the step of 3 tests red alone: 99 adds one, 100 adds nothing.
  for (size_t i = 0; i < rgb.size(); i += 3) dark += rgb[i] < 100;
  // The user's own Camera and Color sit beside the library's.
  const Camera own_camera;
  const Color own_ink = ink();
  if (own_camera.position[0] != 0 || own_ink.r != 0) return 1;
  printf("dark pixels %zu\n", dark);
  return 0;
}
