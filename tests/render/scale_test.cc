// orvex-render draws a mesh the same at any size, since the camera frames
// its bounding sphere: the bunny scaled by powers of ten from 1e-30 to 1e30
// differs from the unscaled one only where its float positions round
// differently, and scaled by powers of two (which round nowhere) not at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <memory>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/io/mesh_writer.h"
#include "tests/support/temp_files.h"

using namespace polyx;

namespace {

const char *const kBunny = "/usr/share/glmark2/models/bunny.obj";

std::string quoted(const std::string &s) { return "'" + s + "'"; }

// The bunny read once; null when it is not installed.
const Polyx *bunny() {
  static const std::unique_ptr<Polyx> mesh = [] {
    if (access(kBunny, R_OK) != 0) return std::unique_ptr<Polyx>();
    testing::internal::CaptureStderr();
    std::unique_ptr<Polyx> m(Polyx::read_mesh(kBunny));
    testing::internal::GetCapturedStderr();
    return m;
  }();
  return mesh.get();
}

// The bunny with its positions times `scale` (rounded once, to float) as a
// binary PLY in `dir`.
std::string scaled_bunny(double scale, const testfiles::TempDir &dir, const std::string &name) {
  Polyx m;
  m.faces = bunny()->faces;
  for (const point &p : bunny()->vertices)
    m.vertices.push_back(point(float(p.x * scale), float(p.y * scale), float(p.z * scale)));
  const std::string path = dir.path() + "/" + name + ".ply";
  EXPECT_TRUE(write_mesh_file(path, m).ok);
  return path;
}

struct Rendering {
  int status = -1;
  std::string err;
  std::vector<unsigned char> pixels;  // the PPM's bytes after its header
};

Rendering render(const std::string &mesh, const std::string &args, const testfiles::TempDir &dir) {
  const std::string out = dir.path() + "/out.ppm", err = dir.path() + "/err.txt";
  std::remove(out.c_str());
  Rendering r;
  r.status = system((quoted(ORVEX_RENDER) + " --size 400x300 " + args + " " + quoted(mesh) +
                     " -o " + quoted(out) + " 2>" + quoted(err))
                        .c_str());
  r.err = testfiles::read_all(err);
  std::ifstream in(out, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  if (in >> magic >> w >> h >> maxval && in.get() != EOF) {
    r.pixels.resize(size_t(w) * h * 3);
    in.read(reinterpret_cast<char *>(r.pixels.data()), std::streamsize(r.pixels.size()));
  }
  return r;
}

int differing_pixels(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i + 2 < a.size(); i += 3)
    n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
  return n;
}

struct ScaleCase {
  const char *name;
  double scale;
  const char *keys;
  int max_differ;  // pixels of the 400 x 300
};

// Decimal scales round the positions, which moves some contour pixels
// (about 100 with the default lines, a few thousand with ridges and apparent
// ridges, as at 1e6, which always drew); a blank picture differs in all the
// 13000 pixels of the lines, or 28000 with the other keys.
const ScaleCase kCases[] = {
    {"e_minus30", 1e-30, "", 300},
    {"e_minus12", 1e-12, "", 300},
    {"e_minus6", 1e-6, "", 300},
    {"e6", 1e6, "", 300},
    {"e12", 1e12, "", 300},
    {"e30", 1e30, "", 300},
    {"e_minus30_ridges", 1e-30, "hcA^R", 6000},
    {"e_minus6_ridges", 1e-6, "hcA^R", 6000},
    {"e30_ridges", 1e30, "hcA^R", 6000},
    {"p2_minus100", std::ldexp(1.0, -100), "", 0},
    {"p2_100", std::ldexp(1.0, 100), "", 0},
    {"p2_minus100_ridges", std::ldexp(1.0, -100), "hcA^R", 0},
    {"p2_100_ridges", std::ldexp(1.0, 100), "hcA^R", 0},
};

class ScaleFree : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleFree, DrawsAsAtUnitScale) {
  const ScaleCase &c = GetParam();
  if (!bunny()) GTEST_SKIP() << kBunny << " not installed";
  testfiles::TempDir dir;
  const std::string keys = *c.keys ? "--keys " + quoted(c.keys) : "";
  const Rendering unit = render(scaled_bunny(1, dir, "unit"), keys, dir);
  if (unit.err.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << unit.err;
  ASSERT_EQ(unit.status, 0) << unit.err;
  const Rendering scaled = render(scaled_bunny(c.scale, dir, "scaled"), keys, dir);
  ASSERT_EQ(scaled.status, 0) << scaled.err;
  const int differ = differing_pixels(unit.pixels, scaled.pixels);
  printf("%s: %d pixels differ\n", c.name, differ);
  EXPECT_GE(differ, 0);
  EXPECT_LE(differ, c.max_differ);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaleFree, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScaleCase> &i) { return i.param.name; });

// A view file of the unscaled mesh, its translation scaled with the mesh,
// shows the scaled mesh as the file showed the unscaled one.
TEST(ScaleFreeView, ViewFileScalesWithTheMesh) {
  if (!bunny()) GTEST_SKIP() << kBunny << " not installed";
  testfiles::TempDir dir;
  auto view_file = [&](double scale) {
    const std::string path = dir.path() + "/view.xf";
    std::ofstream(path) << std::setprecision(17) << "0.8 0 0.6 " << 0.1 * scale << "\n0 1 0 "
                        << -0.05 * scale << "\n-0.6 0 0.8 " << -3.0 * scale << "\n0 0 0 1\n";
    return path;
  };
  const Rendering unit = render(scaled_bunny(1, dir, "unit"), "--view " + view_file(1), dir);
  if (unit.err.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << unit.err;
  ASSERT_EQ(unit.status, 0) << unit.err;
  const double scale = std::ldexp(1.0, 90);
  const Rendering scaled =
      render(scaled_bunny(scale, dir, "scaled"), "--view " + view_file(scale), dir);
  ASSERT_EQ(scaled.status, 0) << scaled.err;
  EXPECT_EQ(differing_pixels(unit.pixels, scaled.pixels), 0);
}

// Below the smallest normal float across, positions keep too few bits to
// hold the shape: the mesh is refused, not drawn blank.
TEST(ScaleFreeRefusal, TooSmallForFloatPositions) {
  if (!bunny()) GTEST_SKIP() << kBunny << " not installed";
  testfiles::TempDir dir;
  const std::string mesh = scaled_bunny(1e-40, dir, "tiny");
  const Rendering r = render(mesh, "", dir);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.pixels.empty());
  EXPECT_NE(r.err.find(mesh + ": the mesh is too small to draw: below 1.17549e-38 across, its "
                              "float positions lose their precision\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
