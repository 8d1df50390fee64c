#include "render/mesh_render.h"

#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <vector>

#include "render/gl_limits.h"
#include "render/headless_context.h"
#include "render/image_file.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

TEST(MeshRenderState, ANewRevisionEmptiesTheColoursAndStalesFilledBuffers) {
  const struct {
    bool changed;
    unsigned buffers;
    bool failed;
    bool stale, failed_after;
  } cases[] = {
      {false, 0, false, false, false}, {false, 7, false, false, false},
      {true, 0, false, false, false},  // nothing filled yet: the first frame fills them anyway
      {true, 7, false, true, false},   {false, 0, true, false, true},  // the same mesh fails again
      {true, 0, true, false, false},                                   // a changed mesh may fit
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "changed " << c.changed << ", buffers " << c.buffers
                                    << ", failed " << c.failed);
    Polyx mesh = shapes::tetrahedron();
    MeshRenderState state;
    state.revision = mesh.revision;
    state.surface_buffers[0] = c.buffers;
    state.surface_buffers[1] = c.buffers ? c.buffers + 1 : 0;
    state.surface_failed = c.failed;
    state.curv_colors.assign(4, Color(1, 0, 0));
    state.curv_grays.assign(4, Color(0.5f, 0.5f, 0.5f));
    if (c.changed) mesh.clear_derived(Polyx::Stale::curv_derivs);
    state.follow(mesh);
    EXPECT_EQ(state.revision, mesh.revision);
    EXPECT_EQ(state.curv_colors.empty(), c.changed);
    EXPECT_EQ(state.curv_grays.empty(), c.changed);
    EXPECT_EQ(state.surface_stale, c.stale);
    EXPECT_EQ(state.surface_failed, c.failed_after);
    EXPECT_EQ(state.surface_buffers[0], c.buffers);
  }
}

TEST(PointGray, LightWhereTheNormalFacesTheLightEitherWay) {
  const vec light(0, 0, 1);
  const struct {
    vec normal;
    float want;
  } cases[] = {
      {vec(0, 0, 1), 0.7f},   // head-on
      {vec(0, 0, -1), 0.7f},  // head-on, pointing inwards
      {vec(1, 0, 0), 0.1f},   // edge-on
      {vec(0, 0.6f, 0.8f), 0.1f + 0.6f * 0.8f},
      {vec(0, 0, 2), 0.7f},  // too long: no lighter than head-on
      {vec(NAN, 0, 0), 0.1f},
  };
  for (const auto &c : cases)
    EXPECT_NEAR(point_gray(c.normal, light), c.want, 1e-6f) << c.normal.x << " " << c.normal.z;
}

namespace {

constexpr int kSide = 200;

// One offscreen context for the file; null when the machine has none.
HeadlessContext *context() {
  static HeadlessContext ctx;
  static const bool made = ctx.create(kSide, kSide);
  return made ? &ctx : nullptr;
}

// The mesh drawn by draw_mesh from an oblique view on black, as RGB bottom
// row first.
std::vector<unsigned char> surface_pixels(Polyx &mesh, const DrawOptions &opts,
                                          MeshRenderState &state) {
  glClearColor(0, 0, 0, 0);
  glDepthMask(GL_TRUE);  // draw_mesh leaves depth writes off
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1.5, 1.5, -1.5, 1.5, -3, 3);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(60, 1, 0.3f, 0);
  View view;
  view.light = vec(0, 0, 1);
  view.viewpos = point(0, 0, 10);
  view.feature_scale = 0.05f;
  draw_mesh(mesh, opts, view, state);
  return read_rgb_pixels(0, 0, kSide, kSide);
}

}  // namespace

// The buffers hold the strips' triangles in strip order and wound as the
// strips wind them: with back faces culled, any triangle turned round or
// missing would show. A mesh change fills them again.
TEST(MeshRender, TheSurfaceBuffersDrawThePixelsOfTheStripsDrawnOneByOne) {
  if (!context()) GTEST_SKIP() << "no offscreen OpenGL context";
  DrawOptions plain, lit;
  lit.lighting_style = LightingStyle::lambertian;
  for (const DrawOptions &opts : {plain, lit}) {
    SCOPED_TRACE(testing::Message() << "lighting style " << int(opts.lighting_style));
    Polyx mesh = shapes::torus(1.0f, 0.4f, 40, 17);
    mesh.ensure_strips();
    mesh.ensure_curvatures();
    MeshRenderState buffered, strips;
    strips.surface_failed = true;  // as after a failed upload: the strips one by one
    const std::vector<unsigned char> want = surface_pixels(mesh, opts, strips);
    EXPECT_EQ(surface_pixels(mesh, opts, buffered), want);
    EXPECT_NE(buffered.surface_buffers[0], 0u);
    EXPECT_EQ(buffered.surface_corners, 3 * mesh.faces.size());
    size_t drawn = 0;
    for (size_t i = 0; i < want.size(); i += 3) drawn += want[i] != 0 || want[i + 1] != 0;
    EXPECT_GT(drawn, 5000u) << "the torus covers part of the area";

    // Moved by hand, and said so: the new revision has both states start again.
    for (point &p : mesh.vertices) p *= 0.5f;
    mesh.clear_derived(Polyx::Stale::geometry);
    mesh.ensure_curvatures();
    strips.follow(mesh);
    strips.surface_failed = true;
    const std::vector<unsigned char> moved = surface_pixels(mesh, opts, strips);
    EXPECT_NE(moved, want);
    EXPECT_EQ(surface_pixels(mesh, opts, buffered), moved);
    EXPECT_TRUE(buffered.surface_buffers[0] != 0 && !buffered.surface_stale);
    buffered.release_surface();
    strips.release_surface();
  }
}

// An out-of-memory error recorded before a part of the frame checks its own
// calls must still reach the frame's check; the part sees only its own.
TEST(GlErrors, AnOutOfMemorySetAsideStillReachesTheFramesCheck) {
  if (!context()) GTEST_SKIP() << "no offscreen OpenGL context";
  gl_out_of_memory();
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // Far beyond any machine's memory.
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)1 << 50, nullptr, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  set_aside_gl_errors();
  EXPECT_FALSE(gl_calls_failed());
  glEnable(GL_TRIANGLES);  // not a capability: GL_INVALID_ENUM
  EXPECT_TRUE(gl_calls_failed());
  EXPECT_TRUE(gl_out_of_memory());
  EXPECT_FALSE(gl_out_of_memory()) << "reported once";
}
