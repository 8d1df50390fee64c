// The vector drawing of a frame with every kind of line on is the same
// bytes at every thread count and on every run: the geometry, the per-view
// fields and the line extraction all split their work without changing
// what they compute. Made as orvex-render makes it, from the mesh file on.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lines/draw_options.h"
#include "lines/mesh_setup.h"
#include "lines/view.h"
#include "mesh/Polyx.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/headless_context.h"
#include "render/vector_export.h"
#include "tests/support/shapes.h"
#include "tests/support/temp_files.h"
#include "tests/support/thread_count.h"

using namespace polyx;
using namespace orvex;

namespace {

const char *const kBunny = "/usr/share/glmark2/models/bunny.obj";
constexpr int kWidth = 600, kHeight = 500;
constexpr int kThreadCounts[] = {1, 2, 3, 8};

// Every kind of line that a frame can draw from the mesh alone.
DrawOptions every_line() {
  DrawOptions o;
  o.draw_exterior_silhouette = o.draw_suggestive_highlights = 1;
  o.draw_principal_highlights_r = o.draw_principal_highlights_v = 1;
  o.draw_ridges = o.draw_valleys = o.draw_apparent_ridges = 1;
  o.draw_k_zero = o.draw_h_zero = o.draw_dwkr = 1;
  o.draw_boundaries = o.draw_isophotes = o.draw_topo_lines = 1;
  return o;
}

// The mesh prepared afresh, as the front ends prepare it: from the bunny's
// file when there is one, else a torus of about its size.
std::unique_ptr<Polyx> prepared_mesh(bool bunny, MeshScales &scales) {
  testing::internal::CaptureStderr();
  std::unique_ptr<Polyx> mesh;
  if (bunny) {
    mesh.reset(open_mesh(kBunny, scales));
  } else {
    mesh.reset(new Polyx(shapes::torus(1.0f, 0.3f, 250, 140)));
    scales = prepare_mesh(*mesh);
  }
  testing::internal::GetCapturedStderr();
  return mesh;
}

using testfiles::read_all;

// The SVG of one settled frame of the mesh, geometry and frame made with
// `threads` threads. The feature scale is the one given: compute_feature_scale
// samples with a generator that runs on from call to call, so each prepare
// finds another scale, and the first one is used for all.
std::string frame_svg(bool bunny, int threads, std::optional<MeshScales> &first,
                      const testfiles::TempDir &dir) {
  const thread_count::Scoped scoped(threads);
  MeshScales scales;
  std::unique_ptr<Polyx> mesh = prepared_mesh(bunny, scales);
  if (!mesh) return "";
  if (!first) first = scales;
  const DrawOptions opts = every_line();
  prepare_for_drawing(*mesh, opts, scales);
  const Xform xf = default_view_xf(mesh->bounding_sphere.center, mesh->bounding_sphere.radius,
                                   opts.field_of_view),
              xf_dual = xf;
  Camera camera, camera_dual;
  FrameView view;
  view.xf = &xf;
  view.camera = &camera;
  view.xf_dual = &xf_dual;
  view.camera_dual = &camera_dual;
  view.feature_scale = first->feature_scale;
  FrameState frame;
  const int area[4] = {0, 0, kWidth, kHeight};
  draw_settled_frame(*mesh, opts, view, area, frame);
  std::vector<float> depth(size_t(kWidth) * kHeight);
  glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());

  VectorInput in;
  in.pass = &frame.render.lines;
  in.width = kWidth;
  in.height = kHeight;
  in.modelview = frame.main_view.modelview;
  in.projection = frame.main_view.projection;
  in.viewport = area;
  in.depth = depth.data();
  in.hidden_lines = opts.draw_hidden_lines != 0;
  const std::string path = dir.path() + "/frame.svg";
  std::string error;
  if (!write_vector_drawing(path, in, &error)) {
    ADD_FAILURE() << "cannot write " << path << ": " << error;
    return "";
  }
  return read_all(path);
}

TEST(FrameDeterminism, EveryLineSvgIsTheSameAtEveryThreadCountAndRun) {
  HeadlessContext ctx;
  if (!ctx.create(kWidth, kHeight)) GTEST_SKIP() << "no headless OpenGL context: " << ctx.error();
  const bool bunny = std::ifstream(kBunny).good();
  SCOPED_TRACE(bunny ? "glmark2's bunny" : "a torus (glmark2-data is not installed)");
  const testfiles::TempDir dir;
  std::optional<MeshScales> scales;
  const std::string reference = frame_svg(bunny, 1, scales, dir);
  // A drawing with lines in it, not an empty page.
  ASSERT_GT(reference.size(), 100000u);
  for (int threads : kThreadCounts) {
    for (int run = 1; run <= 2; run++) {
      const std::string svg = frame_svg(bunny, threads, scales, dir);
      EXPECT_TRUE(svg == reference) << threads << " threads, run " << run << ": " << svg.size()
                                    << " bytes against " << reference.size();
    }
  }
}

}  // namespace
