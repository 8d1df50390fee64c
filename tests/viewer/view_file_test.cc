/*
 * Exercises saving and resetting the view through the global viewer and its two cameras, with a
 * real view file in a temporary directory. Each test puts some state out of place, calls
 * reset_view, and checks which view results: the one in the file if it can be read and used,
 * otherwise the default computed from the mesh's bounding sphere. The fixture must restore the
 * globals, since they outlive each test.
 */
#include "viewer/view_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "lines/view.h"
#include "render/camera.h"
#include "tests/support/shapes.h"
#include "tests/support/temp_files.h"
#include "viewer/mouse.h"
#include "viewer/viewer_state.h"

using namespace polyx;
using namespace orvex;

namespace {

// Sixteen numbers as they would be read, with `tail` after the last one.
std::string sixteen_numbers(const std::string &tail) {
  std::string text;
  // Gives "1 2 ... 16" followed directly by tail, so an empty tail ends the text right after the
  // last digit.
  for (int i = 0; i < 16; i++) text += std::to_string(i + 1) + (i == 15 ? tail : " ");
  return text;
}

// Puts the global viewer on a mesh and a view file, and takes it back after.
class ResetView : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = viewer;
    mesh_ = shapes::sphere(2.0f, 6, 8);
    // Moves the sphere off the origin, so that a default view which forgot to centre the mesh
    // would fail. The bounding sphere is computed after this, from the moved vertices.
    for (point &p : mesh_.vertices) p = p + vec(1, -2, 3);
    testing::internal::CaptureStderr();
    mesh_.ensure_bounding_sphere();
    testing::internal::GetCapturedStderr();
    viewer.mesh = &mesh_;
    viewer.view_filename = dir_.path() + "/mesh.xf";
  }
  void TearDown() override {
    // Also drops the pointer to mesh_, which is destroyed with the fixture.
    viewer = saved_;
    camera = Camera();
    camera_dual = Camera();
  }
  void expect_default_view() {
    const Polyx::BSphere &s = mesh_.bounding_sphere;
    // Exact comparison works because the same function gets the same inputs; the field of view is
    // read at the time of the check.
    const Xform want = default_view_xf(s.center, s.radius, viewer.options.field_of_view);
    for (int i = 0; i < 16; i++) EXPECT_EQ(viewer.xf[i], want[i]) << i;
  }

  ViewerState saved_;
  Polyx mesh_;
  testfiles::TempDir dir_;
};

}  // namespace

TEST_F(ResetView, SavedViewComesBack) {
  // A turn about z and a shift, in numbers that six digits keep exactly.
  viewer.xf = Xform{{0.8, 0.6, 0, 0, -0.6, 0.8, 0, 0, 0, 0, 1, 0, 0.5, -0.25, -9, 1}};
  save_view();
  const ViewerState saved = viewer;
  // Wipes the view in memory, leaving the file as the source of the values expected below.
  viewer.xf = Xform::identity();
  camera.spinning = camera_dual.spinning = true;
  viewer.options.light_direction[2] = 0.5f;
  reset_view();
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(viewer.xf[i], saved.xf[i]) << i;
    EXPECT_EQ(viewer.xf_dual[i], saved.xf[i]) << i;
    EXPECT_EQ(viewer.options.light_direction[i], (float)Xform::identity()[i]) << i;
  }
  EXPECT_FALSE(camera.spinning);
  EXPECT_FALSE(camera_dual.spinning);
}

TEST_F(ResetView, MissingShortOrUnterminatedFileGivesTheDefaultView) {
  // An empty text means that no file is written. The short case holds 12 of the 16 numbers.
  const std::pair<const char *, std::string> cases[] = {
      {"missing", ""},
      {"short", "1 0 0 0\n0 1 0 0\n0 0 1 0\n"},
      {"no newline after the last number", sixteen_numbers("")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    // Otherwise the previous case's file would still be there.
    std::remove(viewer.view_filename.c_str());
    if (!c.second.empty()) dir_.write("mesh.xf", c.second);
    // The value 9 fits no expected view, so a matrix left untouched fails the check.
    std::fill(viewer.xf.data(), viewer.xf.data() + 16, 9.0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    reset_view();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_default_view();
    // Centred, and 3.5 / field_of_view radii away along -z.
    const Polyx::BSphere &s = mesh_.bounding_sphere;
    // With a field of view of 0.7 and a radius of 2, this is 3.5 / 0.7 * 2 = 10 units.
    const double back = 3.5 / viewer.options.field_of_view * s.radius;
    // Worked out independently of default_view_xf, so an error inside that function shows too. The
    // matrix is stored by columns, which puts the shift in elements 12 to 14.
    const double want[16] = {
        1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -s.center.x, -s.center.y, -s.center.z - back, 1};
    for (int i = 0; i < 16; i++) EXPECT_NEAR(viewer.xf[i], want[i], 1e-5) << i;
  }
}

TEST_F(ResetView, SecondCameraFollowsTheMainOne) {
  // The two cameras start out different, so the checks show that the main one's settings replace
  // the second's 0.2.
  camera.field_of_view = 0.9f;
  camera.spin_speed = 3;
  camera_dual.field_of_view = 0.2f;
  reset_view();
  EXPECT_EQ(camera_dual.field_of_view, 0.9f);
  EXPECT_EQ(camera_dual.spin_speed, 3);
}

TEST_F(ResetView, UnusableFileMatrixGivesTheDefaultView) {
  // These files hold sixteen readable numbers; it is the matrix that is refused. Its determinant
  // may be zero or merely tiny (1e-16), or its entries so large that products such as 1e300 *
  // 1e300 overflow a double.
  const std::pair<const char *, std::string> cases[] = {
      {"singular", "1 0 0 0\n0 1 0 0\n0 0 0 -5\n0 0 0 1\n"},
      {"all zero", "0 0 0 0\n0 0 0 0\n0 0 0 0\n0 0 0 0\n"},
      {"huge", "1e300 0 0 0\n0 1e300 0 0\n0 0 1e300 -1e300\n0 0 0 1\n"},
      {"nearly singular", "1 0 0 0\n0 1 0 0\n0 0 1e-16 -5\n0 0 0 1\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    dir_.write("mesh.xf", c.second);
    std::fill(viewer.xf.data(), viewer.xf.data() + 16, 9.0);
    reset_view();
    expect_default_view();
    // The second view must receive the fallback as well, not keep the refused matrix.
    for (int i = 0; i < 16; i++) EXPECT_EQ(viewer.xf_dual[i], viewer.xf[i]) << i;
  }
}
