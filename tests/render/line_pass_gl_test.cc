#include "render/line_pass_gl.h"

#include <gtest/gtest.h>

#include <vector>

#include "lines/mesh_setup.h"
#include "render/frame.h"
#include "render/headless_context.h"
#include "render/image_file.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

namespace {

constexpr int kWidth = 400, kHeight = 300;

// One offscreen context for the file; null when the machine has none.
HeadlessContext *context() {
  static HeadlessContext ctx;
  static const bool made = ctx.create(kWidth, kHeight);
  return made ? &ctx : nullptr;
}

// The settled frame of the torus from an oblique view, as RGB bottom row first.
std::vector<unsigned char> frame_of(const DrawOptions &opts) {
  Polyx &mesh = shapes::line_torus();
  mesh.ensure_bounding_sphere();
  const float feature_scale = 0.05f;
  // Tilted so that the far side of the tube has contours behind the surface.
  const Xform xf{{1, 0, 0, 0, 0, 0.5, -0.866, 0, 0, 0.866, 0.5, 0, 0, 0, -5, 1}};
  Camera camera, camera_dual;
  FrameView view;
  view.xf = view.xf_dual = &xf;
  view.camera = &camera;
  view.camera_dual = &camera_dual;
  view.feature_scale = feature_scale;
  FrameState state;
  const int area[4] = {0, 0, kWidth, kHeight};
  draw_settled_frame(mesh, opts, view, area, state);
  return read_rgb_pixels(0, 0, kWidth, kHeight);
}

size_t dark_pixels(const std::vector<unsigned char> &rgb) {
  size_t n = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) n += rgb[i] < 64 && rgb[i + 1] < 64 && rgb[i + 2] < 64;
  return n;
}

}  // namespace

// The texture-mapped contours come after the hidden steps, which draw with
// the depth test off; they must still be hidden by the surface in front, so
// hidden lines add only their light grey copies and no dark pixel.
TEST(LinePassGl, TexturedContoursAfterHiddenLinesStayBehindTheSurface) {
  if (!context()) GTEST_SKIP() << "no offscreen OpenGL context";
  DrawOptions textured;
  textured.texture_mapping = 1;
  DrawOptions hidden = textured;
  hidden.draw_hidden_lines = 1;
  const std::vector<unsigned char> plain = frame_of(textured), with_hidden = frame_of(hidden);
  const size_t dark = dark_pixels(plain);
  ASSERT_GT(dark, 500u);
  size_t new_dark = 0, new_grey = 0;
  for (size_t i = 0; i < plain.size(); i += 3) {
    const bool was_light = plain[i] > 128 && plain[i + 1] > 128 && plain[i + 2] > 128;
    const int now = with_hidden[i];
    new_dark += was_light && now < 64 && with_hidden[i + 1] < 64 && with_hidden[i + 2] < 64;
    new_grey += plain[i] == 255 && now > 64 && now < 200;
  }
  // The hidden copies are drawn, in grey; the odd pixel where one crosses a
  // contour's edge may darken.
  EXPECT_GT(new_grey, 200u);
  EXPECT_LT(new_dark, dark / 100);
}
