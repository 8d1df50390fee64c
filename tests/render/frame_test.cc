#include "render/frame.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lines/mesh_setup.h"
#include "mesh/Polyx.h"
#include "render/headless_context.h"
#include "render/image_file.h"
#include "tests/support/compare.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

TEST(Frame, InsetOfTheDrawingArea) {
  struct Case {
    int x, y, w, h;
    InsetRect want;
  };
  const Case cases[] = {
      // s = 66; the corner lies 72 pixels left of the right and below the top edge.
      {0, 0, 300, 200, {228, 128, 66}},
      {0, 0, 200, 300, {128, 228, 66}},
      {10, 40, 820, 700, {830 - 256, 740 - 256, 233}},  // s = 233, 233 * 11 / 10 = 256
      {0, 0, 2, 2, {2, 2, 0}},
  };
  for (const Case &c : cases) {
    const InsetRect r = inset_rect(c.x, c.y, c.w, c.h);
    EXPECT_EQ(r.x, c.want.x) << c.w << "x" << c.h;
    EXPECT_EQ(r.y, c.want.y) << c.w << "x" << c.h;
    EXPECT_EQ(r.size, c.want.size) << c.w << "x" << c.h;
  }
}

namespace {

constexpr int kSide = 160;

// Every kind a frame can draw from the mesh alone, the direction fields and
// the curvature colours: a frame then reads all that prepare_for_drawing
// makes.
DrawOptions everything() {
  DrawOptions o;
  o.draw_exterior_silhouette = o.draw_suggestive_highlights = 1;
  o.draw_principal_highlights_r = o.draw_principal_highlights_v = 1;
  o.draw_ridges = o.draw_valleys = o.draw_apparent_ridges = 1;
  o.draw_k_zero = o.draw_h_zero = o.draw_dwkr = 1;
  o.draw_boundaries = o.draw_isophotes = o.draw_topo_lines = o.draw_hidden_lines = 1;
  o.draw_normals = o.draw_principal1 = o.draw_asymptotic = o.draw_proj_view = 1;
  o.mesh_style = MeshStyle::curvature_color;
  return o;
}

// A grid bent into a saddle, which has boundaries and both signs of
// curvature, prepared as the front ends prepare it and seen from above.
struct PreparedSaddle {
  Polyx mesh = shapes::saddle(40, 1.0f);
  MeshScales scales;
  Xform xf;
  PreparedSaddle() {
    testing::internal::CaptureStderr();
    scales = prepare_mesh(mesh);
    prepare_for_drawing(mesh, everything(), scales);
    testing::internal::GetCapturedStderr();
    const Polyx::BSphere &s = mesh.bounding_sphere;
    xf = default_view_xf(s.center, s.radius, everything().field_of_view);
  }
};

// The settled frame of the mesh in the current context, as orvex-render
// draws it, with the frame state left for more frames.
std::vector<unsigned char> settled_pixels(const PreparedSaddle &m, Camera &camera,
                                          FrameState &state) {
  static Camera unused_dual;
  FrameView view;
  view.xf = &m.xf;
  view.camera = &camera;
  view.xf_dual = &m.xf;
  view.camera_dual = &unused_dual;
  view.feature_scale = m.scales.feature_scale;
  view.direction_length = m.scales.direction_length;
  const int area[4] = {0, 0, kSide, kSide};
  draw_settled_frame(m.mesh, everything(), view, area, state);
  return read_rgb_pixels(0, 0, kSide, kSide);
}

std::vector<unsigned char> fresh_settled_pixels(const PreparedSaddle &m) {
  Camera camera;
  FrameState state;
  std::vector<unsigned char> rgb = settled_pixels(m, camera, state);
  state.render.shading.release_surface();
  return rgb;
}

// Everything of a mesh that a frame could write.
void expect_same_mesh(const Polyx &a, const Polyx &b) {
  EXPECT_EQ(a.revision, b.revision);
  EXPECT_TRUE(compare::same_bits(a.vertices, b.vertices));
  EXPECT_TRUE(a.faces == b.faces);
  EXPECT_EQ(a.strips, b.strips);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_TRUE(compare::same_bits(a.normals, b.normals));
  EXPECT_TRUE(compare::same_bits(a.k1, b.k1));
  EXPECT_TRUE(compare::same_bits(a.k2, b.k2));
  EXPECT_TRUE(compare::same_bits(a.dir1, b.dir1));
  EXPECT_TRUE(compare::same_bits(a.dir2, b.dir2));
  EXPECT_TRUE(compare::same_bits(a.curv_deriv, b.curv_deriv));
  EXPECT_TRUE(compare::same_bits(a.point_areas, b.point_areas));
  EXPECT_EQ(a.vertex_faces, b.vertex_faces);
  EXPECT_EQ(a.face_across_edge, b.face_across_edge);
  EXPECT_EQ(a.vertex_neighbors, b.vertex_neighbors);
  EXPECT_EQ(a.bounding_sphere.valid, b.bounding_sphere.valid);
  EXPECT_EQ(a.bounding_sphere.radius, b.bounding_sphere.radius);
  EXPECT_EQ(a.bounding_sphere.center, b.bounding_sphere.center);
}

}  // namespace

// A frame reads the prepared mesh and writes nothing of it, so the next
// frame, and a frame of another state, are the same pixels.
TEST(Frame, DrawingLeavesThePreparedMeshAsItWas) {
  HeadlessContext ctx;
  if (!ctx.create(kSide, kSide)) GTEST_SKIP() << "no headless OpenGL context: " << ctx.error();
  const PreparedSaddle m;
  const Polyx before = m.mesh;
  Camera camera;
  FrameState state;
  const std::vector<unsigned char> first = settled_pixels(m, camera, state);
  expect_same_mesh(m.mesh, before);
  size_t lines = 0;
  for (size_t i = 0; i < first.size(); i += 3) lines += first[i] < 64 && first[i + 1] < 64;
  EXPECT_GT(lines, 200u) << "dark line pixels";
  // Once settled, a frame more changes nothing, nor does a state of its own.
  EXPECT_EQ(settled_pixels(m, camera, state), first);
  state.render.shading.release_surface();
  EXPECT_EQ(fresh_settled_pixels(m), first);
  expect_same_mesh(m.mesh, before);
}

// One prepared mesh, two threads each with a context of its own, drawing
// at the same time: the pixels of a frame drawn alone.
TEST(Frame, OnePreparedMeshDrawnByTwoThreadsAtOnce) {
  const PreparedSaddle m;
  std::vector<unsigned char> alone;
  std::string error;
  // Contexts are made one at a time: making one sets the process's
  // environment and opens the display that all of them share.
  std::mutex making;
  std::thread([&] {
    HeadlessContext ctx;
    if (ctx.create(kSide, kSide))
      alone = fresh_settled_pixels(m);
    else
      error = ctx.error();
  }).join();
  if (alone.empty()) GTEST_SKIP() << "no headless OpenGL context: " << error;

  std::mutex mutex;
  std::condition_variable all_ready;
  int ready = 0;
  std::vector<unsigned char> drawn[2];
  bool made[2] = {false, false};
  auto draw = [&](int i) {
    HeadlessContext ctx;
    {
      const std::lock_guard<std::mutex> lock(making);
      made[i] = ctx.create(kSide, kSide);
    }
    // Both start drawing once both have their context.
    {
      std::unique_lock<std::mutex> lock(mutex);
      ready++;
      all_ready.notify_all();
      all_ready.wait(lock, [&] { return ready == 2; });
    }
    if (made[i]) drawn[i] = fresh_settled_pixels(m);
  };
  std::thread first(draw, 0), second(draw, 1);
  first.join();
  second.join();
  ASSERT_TRUE(made[0] && made[1]);
  EXPECT_TRUE(drawn[0] == alone);
  EXPECT_TRUE(drawn[1] == alone);
}
