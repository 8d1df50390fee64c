// The SVG of a frame, rasterised by rsvg-convert (Debian's librsvg2-bin),
// against the PNG of the same frame, both from orvex-render: for each line
// kind alone, the default frame and a few styles, few pixels differ and
// the ink (the sum of how far each pixel is from white) agrees. Hidden
// lines are left out: the SVG dashes them, the frame does not.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/temp_files.h"

using namespace polyx;

namespace {

// A pixel differs when one of its channels is off by more than this.
constexpr int kTolerance = 64;

struct Case {
  const char *name;
  const char *mesh;  // in /usr/share/glmark2/models
  const char *keys;  // orvex-render --keys
  // At most this fraction of the pixels differ (the figure measured on
  // these machines is given beside it), and the SVG's ink lies within
  // [ink_low, ink_high] of the PNG's.
  double max_differ;
  double ink_low, ink_high;
};

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

// The figures measured on these machines follow each case.
const Case kCases[] = {
    {"default", "bunny.obj", "", 0.002, 0.97, 1.03},                     // 0.0008, 1.000
    {"occluding_contours", "bunny.obj", "D", 0.0015, 0.97, 1.05},        // 0.0006, 1.027
    {"suggestive_contours", "bunny.obj", "d", 0.001, 0.97, 1.03},        // 0.0004, 0.991
    {"exterior_silhouette", "bunny.obj", "dDE", 0.0012, 0.95, 1.03},     // 0.00055, 0.975
    {"suggestive_highlights", "bunny.obj", "dDF", 0.0008, 0.97, 1.03},   // 0.0003, 1.010
    {"principal_highlights_r", "bunny.obj", "dDr", 0.0003, 0.95, 1.03},  // 0.00001, 0.971
    {"principal_highlights_v", "bunny.obj", "dDv", 0.0003, 0.95, 1.03},  // 0.00001, 0.980
    {"ridges", "bunny.obj", "dD^R", 0.0004, 0.97, 1.03},                 // 0.00014, 0.991
    {"valleys", "bunny.obj", "dD^V", 0.0003, 0.97, 1.03},                // 0.0001, 0.990
    {"apparent_ridges", "bunny.obj", "dDA", 0.0025, 0.97, 1.06},         // 0.0012, 1.039
    {"k_zero", "bunny.obj", "dDK", 0.01, 0.97, 1.05},                    // 0.0054, 1.027
    {"h_zero", "bunny.obj", "dDH", 0.005, 0.97, 1.04},                   // 0.0023, 1.017
    {"dwkr", "bunny.obj", "dDW", 0.009, 0.97, 1.04},                     // 0.0045, 1.014
    // The cat's open base: where the rim passes just behind the body's
    // outline the frame cuts its stroke pixel by pixel.
    {"boundaries", "cat.3ds", "dDb", 0.0015, 0.97, 1.8},    // 0.00064, 1.62
    {"isophotes", "bunny.obj", "dDi", 0.0003, 0.97, 1.03},  // 0.0, 0.989
    {"in_colour", "bunny.obj", "c", 0.002, 0.97, 1.03},     // 0.0009, 1.001
    // The texture-mapped contours: strokes along the lines carry about four
    // fifths of the ink, the rest lies off the lines (and is noted).
    {"texture_mapped", "bunny.obj", "t", 0.04, 0.75, 0.9},  // 0.025, 0.817
    // White principal highlights on a lit mesh and suggestive highlights on
    // a grey one: the shading goes under the lines by default.
    {"white_highlights_lit", "bunny.obj", "dDrl", 0.0003, 0.99, 1.01},   // 0.00001, 1.000
    {"white_highlights_grey", "bunny.obj", "dDFu", 0.0003, 0.99, 1.01},  // 0.0001, 1.000
    // The dual viewport: the main view in its framed inset over the second.
    {"dual_viewport", "bunny.obj", "/", 0.002, 0.97, 1.03},           // 0.0011, 0.998
    {"dual_viewport_lit", "bunny.obj", "/dDrl", 0.0003, 0.99, 1.01},  // 0.00001, 1.000
    {"dual_viewport_textured", "bunny.obj", "/t", 0.04, 0.75, 0.9},   // 0.029, 0.826
};

using testfiles::read_all;

std::string quoted(const std::string &s) { return "'" + s + "'"; }

struct Comparison {
  double differ = 1, ink_ratio = 0;
};

// Compares two PNGs of the same size, a transparent pixel counting as white.
bool compare_pngs(const std::string &a, const std::string &b, Comparison &out) {
  cairo_surface_t *sa = cairo_image_surface_create_from_png(a.c_str());
  cairo_surface_t *sb = cairo_image_surface_create_from_png(b.c_str());
  const bool ok = cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS &&
                  cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS &&
                  cairo_image_surface_get_width(sa) == cairo_image_surface_get_width(sb) &&
                  cairo_image_surface_get_height(sa) == cairo_image_surface_get_height(sb);
  if (ok) {
    const int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
    auto channel = [](cairo_surface_t *s, int x, int y, int k) {
      const unsigned char *row =
          cairo_image_surface_get_data(s) + (size_t)y * cairo_image_surface_get_stride(s);
      const uint32_t px = reinterpret_cast<const uint32_t *>(row)[x];
      // Premultiplied ARGB: over white, c + (255 - alpha).
      return (int)((px >> (8 * k)) & 255) + 255 - (int)(px >> 24);
    };
    long differ = 0;
    double ink_a = 0, ink_b = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        int worst = 0;
        for (int k = 0; k < 3; k++) {
          const int ca = channel(sa, x, y, k), cb = channel(sb, x, y, k);
          worst = std::max(worst, std::abs(ca - cb));
          ink_a += 255 - ca;
          ink_b += 255 - cb;
        }
        differ += worst > kTolerance;
      }
    out.differ = (double)differ / ((double)w * h);
    out.ink_ratio = ink_a > 0 ? ink_b / ink_a : (ink_b > 0 ? 0 : 1);
  }
  cairo_surface_destroy(sa);
  cairo_surface_destroy(sb);
  return ok;
}

class VectorRaster : public testing::TestWithParam<Case> {};

TEST_P(VectorRaster, SvgMatchesThePng) {
  const Case &c = GetParam();
  const std::string mesh = std::string("/usr/share/glmark2/models/") + c.mesh;
  if (access(mesh.c_str(), R_OK) != 0) GTEST_SKIP() << mesh << " not installed";
  if (system("command -v rsvg-convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "rsvg-convert not installed (scripts/setup-deps installs librsvg2-bin)";
  testfiles::TempDir dir;
  const std::string keys = *c.keys ? " --keys " + quoted(c.keys) : "";
  const std::string run = quoted(ORVEX_RENDER) + keys + " " + quoted(mesh);
  const std::string png = dir.path() + "/frame.png", svg = dir.path() + "/frame.svg";
  const std::string err = dir.path() + "/err.txt";
  if (system((run + " -o " + png + " 2>" + err).c_str()) != 0) {
    const std::string why = read_all(err);
    if (why.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << why;
    FAIL() << why;
  }
  ASSERT_EQ(system((run + " -o " + svg + " 2>" + err).c_str()), 0) << read_all(err);
  const std::string raster = dir.path() + "/svg.png";
  ASSERT_EQ(system(("rsvg-convert -b white " + svg + " -o " + raster).c_str()), 0);
  Comparison cmp;
  ASSERT_TRUE(compare_pngs(png, raster, cmp));
  printf("%s: %.5f of the pixels differ by more than %d, ink %.3f of the PNG's\n", c.name,
         cmp.differ, kTolerance, cmp.ink_ratio);
  EXPECT_LE(cmp.differ, c.max_differ);
  EXPECT_GE(cmp.ink_ratio, c.ink_low);
  EXPECT_LE(cmp.ink_ratio, c.ink_high);
}

// The PDF of a dual-viewport frame holds each view as a group of its own,
// named in the outline, and the inset's frame.
TEST(VectorDual, PdfHoldsBothViews) {
  const std::string mesh = "/usr/share/glmark2/models/bunny.obj";
  if (access(mesh.c_str(), R_OK) != 0) GTEST_SKIP() << mesh << " not installed";
  testfiles::TempDir dir;
  const std::string pdf = dir.path() + "/frame.pdf", err = dir.path() + "/err.txt";
  const std::string run = quoted(ORVEX_RENDER) + " --keys / --size 300x200 " + quoted(mesh);
  if (system((run + " -o " + pdf + " 2>" + err).c_str()) != 0) {
    const std::string why = read_all(err);
    if (why.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << why;
    FAIL() << why;
  }
  const std::string bytes = read_all(pdf);
  EXPECT_NE(bytes.find("/Title (second view)"), std::string::npos);
  EXPECT_NE(bytes.find("/Title (main view)"), std::string::npos);
  size_t groups = 0;
  for (size_t at = bytes.find("/Subtype /Form"); at != std::string::npos;
       at = bytes.find("/Subtype /Form", at + 1))
    groups++;
  EXPECT_GE(groups, 2u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VectorRaster, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
