#include "lines/view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/compare.h"
#include "tests/support/temp_files.h"
#include "tests/support/write_failures.h"

using namespace polyx;
using namespace orvex;

namespace {

using testfiles::read_all;

// Sixteen numbers as they would be read, with `tail` after the last one.
std::string sixteen_numbers(const std::string &tail) {
  std::string text;
  for (int i = 0; i < 16; i++) text += std::to_string(i + 1) + (i == 15 ? tail : " ");
  return text;
}

// The identity with the entries of `changes` (array index, value) replaced.
struct Matrix {
  Xform m;
  Matrix(std::initializer_list<std::pair<int, double>> changes) {
    for (const auto &c : changes) m[c.first] = c.second;
  }
};

}  // namespace

TEST(View, DefaultViewCentresTheSphere) {
  const Xform xf = default_view_xf(point(1, 2, 3), 2, 0.7f);
  point c = transform_point(xf, point(1, 2, 3));
  EXPECT_NEAR(c.x, 0, 1e-6);
  EXPECT_NEAR(c.y, 0, 1e-6);
  EXPECT_NEAR(c.z, -10, 1e-5);
  EXPECT_EQ(xf[0], 1);
  EXPECT_EQ(xf[15], 1);
}

TEST(View, ViewpointIsTheInverseOfTheViewAppliedToTheOrigin) {
  // The default view of a sphere: the eye lies on its +z axis.
  const Xform xf = default_view_xf(point(1, 2, 3), 2.0f, 0.7f);
  const point eye = viewpoint_of(xf, point());
  EXPECT_NEAR(eye.x, 1, 1e-5);
  EXPECT_NEAR(eye.y, 2, 1e-5);
  EXPECT_NEAR(eye.z, 3 + 3.5 * 2 / 0.7, 1e-4);

  // A rotation by 90 degrees about x, then a translation by (0, 0, -5): the
  // eye (0, 0, 0) of the rotated frame is at R^T (0, 0, 5) = (0, 5, 0).
  const Xform rot{{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -5, 1}};
  const point e2 = viewpoint_of(rot, point());
  EXPECT_NEAR(e2.x, 0, 1e-6);
  EXPECT_NEAR(e2.y, 5, 1e-6);
  EXPECT_NEAR(e2.z, 0, 1e-6);

  // A singular view keeps the last viewpoint.
  const Xform flat{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  const point kept = viewpoint_of(flat, point(7, 8, 9));
  EXPECT_EQ(kept, point(7, 8, 9));
}

TEST(LightVector, ThirdColumnOfTheBallRotation) {
  // The ball turned 90 degrees about x: (0, 0, 1) goes to (0, -1, 0).
  const float ball[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  const Xform shifted{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}};
  compare::expect_near(light_vector(ball, false, shifted), vec(0, -1, 0), 0);
  // A translation alone does not turn the camera-space light.
  compare::expect_near(light_vector(ball, true, shifted), vec(0, -1, 0), 1e-6f);
}

TEST(LightVector, OnCameraUndoesTheViewRotation) {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  struct Case {
    const char *name;
    Xform xf;
    vec expected;
  };
  const double c = std::cos(0.3), s = std::sin(0.3);
  const Case cases[] = {
      // Rotation about y by 0.3 rad with a translation: the inverse turns
      // the camera's z axis back by -0.3 rad, to (-sin, 0, cos).
      {"about y", {{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 1, 2, -7, 1}}, vec(-s, 0, c)},
      // Axes permuted (x -> z, y -> x, z -> y): zero diagonal, needs pivoting;
      // the mesh's x axis is the one seen along the camera's z.
      {"permutation", {{0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}}, vec(1, 0, 0)},
      // Uniform scale by 2: the inverse halves the light vector.
      {"scale", {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}}, vec(0, 0, 0.5f)},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    compare::expect_near(light_vector(identity, true, k.xf), k.expected, 1e-6f);
  }
}

TEST(ViewFile, NameBesideTheMesh) {
  const std::pair<const char *, const char *> cases[] = {
      {"bunny.ply", "bunny.xf"},
      {"bunny", "bunny.xf"},
      {"a.b.ply", "a.b.xf"},
      {"-", "-.xf"},
      // A '.' in a directory's name is no extension.
      {"./model", "./model.xf"},
      {"dir.d/mesh", "dir.d/mesh.xf"},
      {"scan.v2/bunny", "scan.v2/bunny.xf"},
      {"scan.v2/bunny.ply", "scan.v2/bunny.xf"},
      {"../up/m.obj", "../up/m.xf"},
  };
  for (const auto &c : cases) EXPECT_EQ(view_filename_for(c.first), c.second) << c.first;
}

TEST(ViewFile, WritesRowsOfTheColumnMajorMatrix) {
  testfiles::TempDir dir;
  const std::string name = dir.path() + "/v.xf";
  Xform xf;
  for (int i = 0; i < 16; i++) xf[i] = i;
  ASSERT_TRUE(write_view_file(name, xf));
  EXPECT_EQ(read_all(name), "0 4 8 12\n1 5 9 13\n2 6 10 14\n3 7 11 15\n");
}

TEST(ViewFile, RoundTripKeepsSixSignificantDigits) {
  testfiles::TempDir dir;
  const std::string name = dir.path() + "/v.xf";
  const Xform xf{{0.123456789, -1.0 / 3, 2.5e-8, 0, 12345.6789, -9.87654321e7, 1, -0.5, 3.14159265,
                  2.71828183, -1e-300, 42, -7.77777777, 1e12, 0.000123456, 1}};
  ASSERT_TRUE(write_view_file(name, xf));
  Xform back;
  ASSERT_TRUE(read_view_file(name, back));
  for (int i = 0; i < 16; i++) EXPECT_NEAR(back[i], xf[i], 5e-6 * std::fabs(xf[i])) << i;
}

TEST(ViewFile, AcceptsAnyWhiteSpaceBetweenNumbers) {
  testfiles::TempDir dir;
  const std::string name = dir.write("v.xf", "1\t2  3\n\n4 5 6 7 8 9 10 11 12 13 14 15 16 \n");
  Xform xf;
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
    Xform xf;
    xf[12] = 7;
    EXPECT_FALSE(read_view_file(name, xf));
    EXPECT_EQ(xf[12], 7);
    EXPECT_EQ(xf[0], 1);
  }
  Xform xf;
  EXPECT_FALSE(read_view_file("/nonexistent/dir/v.xf", xf));
}

// Runs `step` in a child that is killed if it has not finished after ten
// seconds: a step that waits on a FIFO forever fails instead of hanging the
// suite. True when the step returned true.
bool finishes_with(const std::function<bool()> &step) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    _exit(step() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A FIFO or a device named like the view file is never opened in a way
// that could wait, nor read as one: the default view follows.
TEST(ViewFile, OnlyRegularFilesAreRead) {
  testfiles::TempDir dir;
  const std::string fifo = dir.path() + "/bunny.xf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string &name : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(finishes_with([&] {
      Xform xf;
      return !read_view_file(name, xf) && xf[12] == 0;
    }));
  }
  EXPECT_TRUE(finishes_with([&] {
    Polyx::BSphere sphere;
    sphere.center = point(1, 2, 3);
    sphere.radius = 1;
    return initial_view_xf(fifo, sphere, 0.7f) ==
           default_view_xf(sphere.center, sphere.radius, 0.7f);
  }));
  // Nor is a FIFO written to as a view file.
  EXPECT_TRUE(finishes_with([&] { return !write_view_file(fifo, Xform::identity()); }));
}

// A save that fails part-way keeps the view that was saved before.
TEST(ViewFile, AFailedWriteKeepsTheOldFile) {
  testfiles::TempDir dir;
  const std::string name = dir.write("v.xf", sixteen_numbers("\n"));
  Xform xf;
  for (int i = 0; i < 16; i++) xf[i] = 1.0 / 3 + i;
  {
    write_failures::FileSizeLimit limit(20);
    EXPECT_FALSE(write_view_file(name, xf));
  }
  EXPECT_EQ(read_all(name), sixteen_numbers("\n"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(ViewFile, UnwritableFileFailsQuietly) {
  const Xform xf;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(write_view_file("/nonexistent/dir/v.xf", xf));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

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
      {"turned and far off, a big mesh's view",
       Matrix({{0, 0.8}, {2, -0.6}, {8, 0.6}, {10, 0.8}, {12, 1e29}, {14, -3e30}}), true},
      {"nearly singular and far off", Matrix({{10, 1e-15}, {14, -3e7}}), false},
      {"beyond float", Matrix({{0, 1e300}, {5, 1e300}, {10, 1e300}, {14, -1e300}}), false},
      {"centre pushed past float", Matrix({{12, 1e39}}), false},
      {"centre at infinity", Matrix({{3, 1}, {15, -1}}), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(view_is_usable(c.xf.m, center), c.usable);
  }
}

// Rescaling a view by 2^e shows the mesh divided by 2^e where the view
// showed the mesh: every eye-space point divided by 2^e, exactly.
TEST(RescaleView, EyeSpaceFollowsTheMesh) {
  const Xform xf = Matrix({{0, 0.8}, {2, -0.6}, {8, 0.6}, {10, 0.8}, {12, 3e20}, {14, -7e21}}).m;
  for (int e : {-40, -1, 0, 70}) {
    const Xform r = rescale_view(xf, e);
    const point p(1.5e21f, -2e20f, 4e21f);
    const point q(std::ldexp(p.x, -e), std::ldexp(p.y, -e), std::ldexp(p.z, -e));
    const point a = transform_point(xf, p), b = transform_point(r, q);
    for (int k = 0; k < 3; k++) EXPECT_EQ(std::ldexp(a[k], -e), b[k]) << e;
    const Xform back = rescale_view(r, -e);
    EXPECT_TRUE(std::equal(back.data(), back.data() + 16, xf.data())) << e;
  }
}
