#include "viewer/view_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/shapes.h"
#include "tests/support/temp_files.h"
#include "viewer/camera.h"
#include "viewer/mouse.h"
#include "viewer/viewer_state.h"

namespace {

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sixteen numbers as they would be read, with `tail` after the last one.
std::string sixteen_numbers(const std::string &tail) {
  std::string text;
  for (int i = 0; i < 16; i++) text += std::to_string(i + 1) + (i == 15 ? tail : " ");
  return text;
}

// Puts the global viewer on a mesh and a view file, and takes it back after.
class ResetView : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = viewer;
    mesh_ = shapes::sphere(2.0f, 6, 8);
    for (point &p : mesh_.vertices) p = p + vec(1, -2, 3);
    testing::internal::CaptureStderr();
    mesh_.ensure_bounding_sphere();
    testing::internal::GetCapturedStderr();
    viewer.mesh = &mesh_;
    viewer.view_filename = dir_.path() + "/mesh.xf";
  }
  void TearDown() override {
    viewer = saved_;
    camera = Camera();
    camera_dual = Camera();
  }
  void expect_default_view() {
    double want[16];
    const Polyx::BSphere &s = mesh_.bounding_sphere;
    default_view_xf(s.center, s.radius, viewer.field_of_view, want);
    for (int i = 0; i < 16; i++) EXPECT_EQ(viewer.xf[i], want[i]) << i;
  }

  ViewerState saved_;
  Polyx mesh_;
  testfiles::TempDir dir_;
};

}  // namespace

TEST(ViewFile, WritesRowsOfTheColumnMajorMatrix) {
  testfiles::TempDir dir;
  const std::string name = dir.path() + "/v.xf";
  double xf[16];
  for (int i = 0; i < 16; i++) xf[i] = i;
  ASSERT_TRUE(write_view_file(name, xf));
  EXPECT_EQ(slurp(name), "0 4 8 12\n1 5 9 13\n2 6 10 14\n3 7 11 15\n");
}

TEST(ViewFile, RoundTripKeepsSixSignificantDigits) {
  testfiles::TempDir dir;
  const std::string name = dir.path() + "/v.xf";
  const double xf[16] = {0.123456789, -1.0 / 3,     2.5e-8,      0,
                         12345.6789,  -9.87654321e7, 1,          -0.5,
                         3.14159265,  2.71828183,    -1e-300,    42,
                         -7.77777777, 1e12,          0.000123456, 1};
  ASSERT_TRUE(write_view_file(name, xf));
  double back[16];
  std::copy(kIdentity, kIdentity + 16, back);
  ASSERT_TRUE(read_view_file(name, back));
  for (int i = 0; i < 16; i++) EXPECT_NEAR(back[i], xf[i], 5e-6 * std::fabs(xf[i])) << i;
}

TEST(ViewFile, AcceptsAnyWhiteSpaceBetweenNumbers) {
  testfiles::TempDir dir;
  const std::string name = dir.write("v.xf", "1\t2  3\n\n4 5 6 7 8 9 10 11 12 13 14 15 16 \n");
  double xf[16];
  ASSERT_TRUE(read_view_file(name, xf));
  // Row r of the file is matrix row r: element r + 4 c of the array.
  EXPECT_EQ(xf[0], 1);
  EXPECT_EQ(xf[4], 2);
  EXPECT_EQ(xf[1], 5);
  EXPECT_EQ(xf[15], 16);
}

TEST(ViewFile, BadFilesAreRefusedAndLeaveTheMatrix) {
  const std::pair<const char *, std::string> cases[] = {
      {"no newline after the last number", sixteen_numbers("")},
      {"fifteen numbers", sixteen_numbers("\n").substr(0, sixteen_numbers("\n").rfind(' '))},
      {"a word among the numbers", "1 2 3 x 5 6 7 8 9 10 11 12 13 14 15 16\n"},
      {"empty", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    testfiles::TempDir dir;
    const std::string name = dir.write("v.xf", c.second);
    double xf[16];
    std::copy(kIdentity, kIdentity + 16, xf);
    xf[12] = 7;
    EXPECT_FALSE(read_view_file(name, xf));
    EXPECT_EQ(xf[12], 7);
    EXPECT_EQ(xf[0], 1);
  }
  double xf[16];
  EXPECT_FALSE(read_view_file("/nonexistent/dir/v.xf", xf));
}

TEST(ViewFile, UnwritableFileFailsQuietly) {
  double xf[16];
  std::copy(kIdentity, kIdentity + 16, xf);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(write_view_file("/nonexistent/dir/v.xf", xf));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ResetView, SavedViewComesBack) {
  // A turn about z and a shift, in numbers that six digits keep exactly.
  const double view[16] = {0.8, 0.6, 0, 0, -0.6, 0.8, 0, 0, 0, 0, 1, 0, 0.5, -0.25, -9, 1};
  std::copy(view, view + 16, viewer.xf);
  save_view();
  const ViewerState saved = viewer;
  std::copy(kIdentity, kIdentity + 16, viewer.xf);
  camera.spinning = camera_dual.spinning = true;
  viewer.light_direction[2] = 0.5f;
  reset_view();
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(viewer.xf[i], saved.xf[i]) << i;
    EXPECT_EQ(viewer.xf_dual[i], saved.xf[i]) << i;
    EXPECT_EQ(viewer.light_direction[i], (float)kIdentity[i]) << i;
  }
  EXPECT_FALSE(camera.spinning);
  EXPECT_FALSE(camera_dual.spinning);
}

TEST_F(ResetView, MissingShortOrUnterminatedFileGivesTheDefaultView) {
  const std::pair<const char *, std::string> cases[] = {
      {"missing", ""},
      {"short", "1 0 0 0\n0 1 0 0\n0 0 1 0\n"},
      {"no newline after the last number", sixteen_numbers("")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    std::remove(viewer.view_filename.c_str());
    if (!c.second.empty()) dir_.write("mesh.xf", c.second);
    std::fill(viewer.xf, viewer.xf + 16, 9.0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    reset_view();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_default_view();
    // Centred, and 3.5 / field_of_view radii away along -z.
    const Polyx::BSphere &s = mesh_.bounding_sphere;
    const double back = 3.5 / viewer.field_of_view * s.radius;
    const double want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                             -s.center.x, -s.center.y, -s.center.z - back, 1};
    for (int i = 0; i < 16; i++) EXPECT_NEAR(viewer.xf[i], want[i], 1e-5) << i;
  }
}

TEST_F(ResetView, SecondCameraFollowsTheMainOne) {
  camera.field_of_view = 0.9f;
  camera.spin_speed = 3;
  camera_dual.field_of_view = 0.2f;
  reset_view();
  EXPECT_EQ(camera_dual.field_of_view, 0.9f);
  EXPECT_EQ(camera_dual.spin_speed, 3);
}

namespace {

// The identity with the entries of `changes` (array index, value) replaced.
struct Matrix {
  double m[16];
  Matrix(std::initializer_list<std::pair<int, double>> changes) {
    std::copy(kIdentity, kIdentity + 16, m);
    for (const auto &c : changes) m[c.first] = c.second;
  }
};

}  // namespace

TEST(ViewFile, UsableViewNeedsAFiniteInverseAndCentre) {
  const double nan = std::nan(""), inf = INFINITY;
  const point center(1, -2, 3);
  const struct {
    const char *what;
    Matrix xf;
    bool usable;
  } cases[] = {
      {"identity", Matrix({}), true},
      {"turned and far off", Matrix({{0, 0.8}, {1, 0.6}, {4, -0.6}, {5, 0.8}, {14, -1e5}}), true},
      {"scaled down", Matrix({{0, 1e-3}, {5, 1e-3}, {10, 1e-3}}), true},
      {"NaN", Matrix({{5, nan}}), false},
      {"infinite", Matrix({{12, inf}}), false},
      {"a zero column", Matrix({{10, 0}}), false},
      {"zero bottom row", Matrix({{15, 0}}), false},
      {"two equal rows", Matrix({{1, 1}, {5, 0}, {9, 0}}), false},
      {"nearly singular", Matrix({{10, 1e-15}}), false},
      {"beyond float", Matrix({{0, 1e300}, {5, 1e300}, {10, 1e300}, {14, -1e300}}), false},
      {"centre pushed past float", Matrix({{12, 1e39}}), false},
      {"centre at infinity", Matrix({{3, 1}, {15, -1}}), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(view_is_usable(c.xf.m, center), c.usable);
  }
}

TEST_F(ResetView, UnusableFileMatrixGivesTheDefaultView) {
  const std::pair<const char *, std::string> cases[] = {
      {"singular", "1 0 0 0\n0 1 0 0\n0 0 0 -5\n0 0 0 1\n"},
      {"all zero", "0 0 0 0\n0 0 0 0\n0 0 0 0\n0 0 0 0\n"},
      {"huge", "1e300 0 0 0\n0 1e300 0 0\n0 0 1e300 -1e300\n0 0 0 1\n"},
      {"nearly singular", "1 0 0 0\n0 1 0 0\n0 0 1e-16 -5\n0 0 0 1\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    dir_.write("mesh.xf", c.second);
    std::fill(viewer.xf, viewer.xf + 16, 9.0);
    reset_view();
    expect_default_view();
    for (int i = 0; i < 16; i++) EXPECT_EQ(viewer.xf_dual[i], viewer.xf[i]) << i;
  }
}
