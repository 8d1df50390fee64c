#include "viewer/mesh_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/shapes.h"
#include "viewer/redraw.h"
#include "viewer/viewer_state.h"

using namespace polyx;
using namespace orvex;

namespace {

// The viewer on a prepared torus, with curvature colours and surface buffers
// as a window leaves them after drawing; both globals are put back after.
class ViewerMeshOps : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_viewer_ = viewer;
    saved_shading_ = frame_state().render.shading;
    mesh_ = shapes::torus(1.0f, 0.4f, 24, 12);
    testing::internal::CaptureStderr();
    viewer.scales = prepare_mesh(mesh_);
    testing::internal::GetCapturedStderr();
    viewer.mesh = &mesh_;
  }
  void TearDown() override {
    viewer = saved_viewer_;
    frame_state().render.shading = saved_shading_;
  }

  ViewerState saved_viewer_;
  MeshRenderState saved_shading_;
  Polyx mesh_;
};

}  // namespace

// The window's renderer learns of the operation from the new revision of
// the mesh when it next draws.
TEST_F(ViewerMeshOps, CarriageReturnThenANewRevisionForTheRenderer) {
  for (MeshOp op : {MeshOp::smooth_mesh, MeshOp::smooth_normals, MeshOp::smooth_curv,
                    MeshOp::smooth_dcurv, MeshOp::subdivide}) {
    SCOPED_TRACE(testing::Message() << "operation " << (int)op);
    MeshRenderState &shading = frame_state().render.shading;
    // Names as filled buffers would have; nothing here calls GL with them.
    shading.revision = mesh_.revision;
    shading.surface_buffers[0] = 1;
    shading.surface_buffers[1] = 2;
    shading.surface_stale = false;
    shading.curv_colors.assign(mesh_.vertices.size(), Color(1, 0, 0));
    shading.curv_grays.assign(mesh_.vertices.size(), Color(0.5f, 0.5f, 0.5f));
    const float sigma = viewer.scales.smoothing_sigma;
    const uint64_t before = mesh_.revision;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_viewer_mesh_op(op);
    testing::internal::GetCapturedStderr();
    // Only the carriage return goes to standard output, before anything else.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r");
    EXPECT_NE(mesh_.revision, before);
    shading.follow(mesh_);
    EXPECT_TRUE(shading.surface_stale);
    EXPECT_TRUE(shading.curv_colors.empty());
    EXPECT_TRUE(shading.curv_grays.empty());
    // The viewer's own scales are the ones that grow.
    if (op != MeshOp::subdivide) {
      EXPECT_EQ(viewer.scales.smoothing_sigma, sigma * 1.1f);
    }
  }
}
