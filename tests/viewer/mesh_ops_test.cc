#include "viewer/mesh_ops.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/shapes.h"

namespace {

// Stands in for the deletion of display list 1, which needs a GL context.
int forgets = 0;
void count_forget() { forgets++; }

// The announcing phrases of the library's messages, in order (without the
// connectivity look-ups, which depend on what an earlier call left).
std::vector<std::string> phrases(const std::string &err) {
  static const std::regex re("(Smoothing[^.]*|Subdividing mesh|Computing [^.]*|"
                             "Building triangle strips)\\.\\.\\. ");
  std::vector<std::string> out;
  for (std::sregex_iterator it(err.begin(), err.end(), re), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

// A torus with everything the drawing needs, as start-up leaves it.
class MeshOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The messages are part of what is checked; other suites may have quieted them.
    set_verbose(1);
    mesh = shapes::torus(1.0f, 0.4f, 24, 12);
    testing::internal::CaptureStderr();
    mesh.ensure_strips();
    mesh.ensure_bounding_sphere();
    mesh.ensure_normals();
    mesh.ensure_curvatures();
    mesh.ensure_curv_derivs();
    state.smoothing_sigma = 0.5f * mesh.feature_size();
    testing::internal::GetCapturedStderr();
    state.mesh = &mesh;
    state.curv_colors.assign(mesh.vertices.size(), Color(1, 0, 0));
    state.curv_grays.assign(mesh.vertices.size(), Color(0.5f, 0.5f, 0.5f));
    forgets = 0;
  }

  // Runs one operation; returns its phrases and keeps what it printed.
  std::vector<std::string> run(MeshOp op) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_mesh_op(state, op, count_forget);
    err = testing::internal::GetCapturedStderr();
    out = testing::internal::GetCapturedStdout();
    return phrases(err);
  }

  void expect_ready_to_draw() {
    const size_t nv = mesh.vertices.size();
    EXPECT_EQ(mesh.normals.size(), nv);
    EXPECT_EQ(mesh.point_areas.size(), nv);
    EXPECT_EQ(mesh.k1.size(), nv);
    EXPECT_EQ(mesh.k2.size(), nv);
    EXPECT_EQ(mesh.dir1.size(), nv);
    EXPECT_EQ(mesh.dir2.size(), nv);
    EXPECT_EQ(mesh.curv_deriv.size(), nv);
    EXPECT_FALSE(mesh.strips.empty());
  }

  Polyx mesh;
  ViewerState state;
  std::string out, err;
};

using Phrases = std::vector<std::string>;

}  // namespace

TEST_F(MeshOps, EachOperationRecomputesWhatItMadeStale) {
  struct Case {
    MeshOp op;
    Phrases phrases;
    int forgets;
    float sigma_factor;
  };
  const Case cases[] = {
      {MeshOp::smooth_mesh,
       // The library smooths the normals with half the width first.
       {"Smoothing normals", "Smoothing", "Computing normals", "Computing point areas", "Computing curvatures",
        "Computing dcurv"},
       1, 1.1f},
      {MeshOp::smooth_normals,
       {"Smoothing normals", "Computing curvatures", "Computing dcurv"}, 0, 1.1f},
      {MeshOp::smooth_curv, {"Smoothing curvatures", "Computing dcurv"}, 0, 1.1f},
      {MeshOp::smooth_dcurv, {"Smoothing curvature derivatives"}, 0, 1.1f},
      {MeshOp::subdivide,
       {"Subdividing mesh", "Building triangle strips", "Computing normals",
        "Computing point areas", "Computing curvatures", "Computing dcurv"},
       1, 1.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << (int)c.op);
    SetUp();
    const float sigma = state.smoothing_sigma;
    EXPECT_EQ(run(c.op), c.phrases);
    // Only the carriage return goes to standard output, before anything else.
    EXPECT_EQ(out, "\r");
    EXPECT_EQ(forgets, c.forgets);
    EXPECT_EQ(state.smoothing_sigma, sigma * c.sigma_factor);
    EXPECT_TRUE(state.curv_colors.empty());
    EXPECT_TRUE(state.curv_grays.empty());
    if (c.op != MeshOp::subdivide) {
      EXPECT_NE(err.find("Done.  Filtering took "), std::string::npos);
    }
    expect_ready_to_draw();
  }
}

TEST_F(MeshOps, SecondSmoothingIsTenPercentWider) {
  const float sigma = state.smoothing_sigma;
  Polyx reference = mesh;
  testing::internal::CaptureStderr();
  reference.smooth_normals(sigma);
  reference.smooth_normals(sigma * 1.1f);
  testing::internal::GetCapturedStderr();
  run(MeshOp::smooth_normals);
  run(MeshOp::smooth_normals);
  ASSERT_EQ(mesh.normals.size(), reference.normals.size());
  for (size_t i = 0; i < mesh.normals.size(); i++) {
    EXPECT_NEAR(mesh.normals[i].x, reference.normals[i].x, 1e-6f) << i;
    EXPECT_NEAR(mesh.normals[i].y, reference.normals[i].y, 1e-6f) << i;
    EXPECT_NEAR(mesh.normals[i].z, reference.normals[i].z, 1e-6f) << i;
  }
  EXPECT_EQ(state.smoothing_sigma, sigma * 1.1f * 1.1f);
}

TEST_F(MeshOps, SmoothingTheMeshKeepsTheBoundingSphere) {
  const Polyx::BSphere before = mesh.bounding_sphere;
  const std::vector<point> positions = mesh.vertices;
  run(MeshOp::smooth_mesh);
  EXPECT_NE(mesh.vertices[0].x, positions[0].x);
  EXPECT_EQ(mesh.bounding_sphere.center.x, before.center.x);
  EXPECT_EQ(mesh.bounding_sphere.radius, before.radius);
  EXPECT_TRUE(mesh.bounding_sphere.valid);
}

TEST_F(MeshOps, SubdivisionQuadruplesTheFacesAndRebuildsTheStrips) {
  const size_t nf = mesh.faces.size();
  const Polyx::BSphere before = mesh.bounding_sphere;
  run(MeshOp::subdivide);
  EXPECT_EQ(mesh.faces.size(), 4 * nf);
  // Length-prefixed strips: a strip of n vertices holds n - 2 triangles.
  size_t triangles = 0;
  for (size_t i = 0; i < mesh.strips.size(); i += mesh.strips[i] + 1) triangles += mesh.strips[i] - 2;
  EXPECT_EQ(triangles, 4 * nf);
  // Marked stale but left in place for the camera, which reads it as it is.
  EXPECT_FALSE(mesh.bounding_sphere.valid);
  EXPECT_EQ(mesh.bounding_sphere.radius, before.radius);
  EXPECT_EQ(mesh.bounding_sphere.center.z, before.center.z);
}
