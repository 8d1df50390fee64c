#include "render/lighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

namespace {

// The cosine that texel k stands for.
float texel_cosine(int k) { return (k - 127) / 128.0f; }

TEST(LightingTable, SizesFollowTheStyle) {
  const int channels[num_lighting_styles] = {0, 1, 1, 1, 1, 1, 3};
  for (int s = 0; s < num_lighting_styles; s++) {
    EXPECT_EQ(lighting_table_channels(LightingStyle(s)), channels[s]) << "style " << s;
    EXPECT_EQ(lighting_table(LightingStyle(s)).size(), size_t(256 * channels[s])) << "style " << s;
  }
  // A number outside the enum, as a cast from a stray int would give.
  EXPECT_TRUE(lighting_table(LightingStyle(-1)).empty());
  EXPECT_TRUE(lighting_table(LightingStyle(7)).empty());
}

// Texels worked out by hand at cosines -0.5, 0, 0.5 and 1.
TEST(LightingTable, LuminanceTexels) {
  struct Case {
    LightingStyle style;
    int at_63, at_127, at_191, at_255;
  };
  const Case cases[] = {
      {LightingStyle::lambertian, 0, 0, 127, 255},           // 255 x, clamped at 0
      {LightingStyle::lambertian2, 0, 0, 180, 255},          // 255 sqrt(x)
      {LightingStyle::hemisphere, 63, 127, 191, 255},        // (x / 2 + 0.5) 255
      {LightingStyle::toon_gray_white, 210, 210, 210, 255},  // 2L - 100 within 210..255
      {LightingStyle::toon_black_white, 0, 0, 255, 255},     // 25L - 500 within 0..255
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> t = lighting_table(c.style);
    EXPECT_EQ(t[63], c.at_63) << "style " << int(c.style);
    EXPECT_EQ(t[127], c.at_127) << "style " << int(c.style);
    EXPECT_EQ(t[191], c.at_191) << "style " << int(c.style);
    EXPECT_EQ(t[255], c.at_255) << "style " << int(c.style);
  }
}

TEST(LightingTable, LambertianIsTheClampedCosine) {
  const std::vector<uint8_t> t = lighting_table(LightingStyle::lambertian);
  for (int k = 0; k < 256; k++) {
    const float expected = std::max(0.0f, 255 * texel_cosine(k));
    EXPECT_NEAR(t[k], expected, 1.0f) << "texel " << k;
  }
}

TEST(LightingTable, ToonBlackWhiteStepsBetweenCosines0079And0118) {
  const std::vector<uint8_t> t = lighting_table(LightingStyle::toon_black_white);
  for (int k = 1; k < 256; k++) EXPECT_GE(t[k], t[k - 1]) << "texel " << k;
  int last_black = -1, first_white = -1;
  for (int k = 0; k < 256; k++) {
    if (t[k] == 0) last_black = k;
    if (t[k] == 255 && first_white < 0) first_white = k;
  }
  // Black up to L = 20 (k = 137), white from the first L above 30.2 (k = 143).
  EXPECT_EQ(last_black, 137);
  EXPECT_EQ(first_white, 143);
  EXPECT_LE(texel_cosine(last_black), 0.079f);
  EXPECT_GE(texel_cosine(first_white), 0.118f);
  // Only the texels in between are grey.
  for (int k = last_black + 1; k < first_white; k++) {
    EXPECT_GT(t[k], 0);
    EXPECT_LT(t[k], 255);
  }
}

TEST(LightingTable, ToonGrayWhiteNeverDarkerThan210) {
  const std::vector<uint8_t> t = lighting_table(LightingStyle::toon_gray_white);
  for (int k = 0; k < 256; k++) EXPECT_GE(t[k], 210) << "texel " << k;
  EXPECT_EQ(t[255], 255);
}

TEST(LightingTable, GoochIsWarmTowardsTheLightAndCoolAway) {
  const std::vector<uint8_t> t = lighting_table(LightingStyle::gooch);
  struct Case {
    int k;
    int rg, b;
  };
  // R = G = (0.25 x + 0.75) 255, B = (0.9 - 0.1 x) 255, truncated.
  const Case cases[] = {
      {0, 127, 254}, {63, 159, 242}, {127, 191, 229}, {191, 223, 216}, {255, 255, 204}};
  for (const Case &c : cases) {
    EXPECT_EQ(t[3 * c.k], c.rg) << "texel " << c.k;
    EXPECT_EQ(t[3 * c.k + 1], c.rg) << "texel " << c.k;
    EXPECT_EQ(t[3 * c.k + 2], c.b) << "texel " << c.k;
  }
}

void expect_color_near(const Color &a, const Color &b, float tol) {
  EXPECT_NEAR(a.r, b.r, tol);
  EXPECT_NEAR(a.g, b.g, tol);
  EXPECT_NEAR(a.b, b.b, tol);
}

TEST(CurvColor, HueFromTheKindOfCurvature) {
  struct Case {
    const char *name;
    float k1, k2;
    Color expected;
  };
  // feature_scale 10 and |k| = 10 saturate the curvedness to within 1e-5.
  const Case cases[] = {
      {"convex umbilic", 10, 10, Color(1, 0, 0)},
      {"saddle", 10, -10, Color(0, 1, 0)},
      {"concave umbilic", -10, -10, Color(0, 0, 1)},
      // |atan2(H^2 - K, +-H^2)| = pi/4 or 3pi/4 puts cylinders at hue 1 and 3.
      {"convex cylinder", 10, 0, Color(1, 1, 0)},
      {"concave cylinder", -10, 0, Color(0, 1, 1)},
      {"flat", 0, 0, Color(1, 1, 1)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expect_color_near(curv_color(c.k1, c.k2, 10), c.expected, 1e-4f);
  }
  // Flat is exactly white, not merely close.
  const Color flat = curv_color(0, 0, 10);
  EXPECT_EQ(flat.r, 1);
  EXPECT_EQ(flat.g, 1);
  EXPECT_EQ(flat.b, 1);
}

TEST(CurvColor, SaturationFromTheCurvedness) {
  // (8 fs)^2 (k1^2 + k2^2) / 2 = 1 gives curvedness atan(1) 2/pi = 1/2.
  expect_color_near(curv_color(1, 1, 1.0f / 8), Color(1, 0.5f, 0.5f), 1e-6f);
  expect_color_near(curv_color(-1, -1, 1.0f / 8), Color(0.5f, 0.5f, 1), 1e-6f);
  // Gentler curvature stays paler: more of the minor channels remains.
  const Color gentle = curv_color(0.5f, 0.5f, 1.0f / 8);
  EXPECT_EQ(gentle.r, 1);
  EXPECT_GT(gentle.g, 0.5f);
  EXPECT_LT(gentle.g, 1);
}

TEST(CurvGray, LightConvexDarkConcave) {
  // Flat: sqrt(1/2) 256 = 181.02, truncated.
  expect_color_near(curv_gray(0, 0, 1), Color(181 / 255.0f, 181 / 255.0f, 181 / 255.0f), 1e-6f);
  // A saddle with k1 = -k2 has zero mean curvature and is as grey as flat.
  EXPECT_EQ(curv_gray(3, -3, 1).r, curv_gray(0, 0, 1).r);
  EXPECT_NEAR(curv_gray(1e6f, 1e6f, 1).r, 1.0f, 1e-6f);
  EXPECT_NEAR(curv_gray(-1e6f, -1e6f, 1).r, 0.0f, 1e-6f);
  float previous = -1;
  for (float h = -4; h <= 4; h += 0.25f) {
    const Color g = curv_gray(h, h, 1);
    EXPECT_EQ(g.r, g.g);
    EXPECT_EQ(g.r, g.b);
    EXPECT_GE(g.r, previous) << "mean curvature " << h;
    // Quantised to whole 1/255 steps.
    EXPECT_NEAR(g.r * 255, std::round(g.r * 255), 1e-3f);
    previous = g.r;
  }
}

TEST(CurvCaches, SpheresAreRedOutsideAndBlueInside) {
  struct Case {
    bool inward;
    int full_channel;  // the channel that stays at 1
  };
  for (const Case c : {Case{false, 0}, Case{true, 2}}) {
    SCOPED_TRACE(c.inward ? "inward" : "outward");
    Polyx mesh = shapes::sphere(1, 24, 48, c.inward);
    mesh.ensure_curvatures();
    std::vector<Color> colors, grays;
    make_curv_colors(mesh, 1, colors);
    make_curv_grays(mesh, 1, grays);
    ASSERT_EQ(colors.size(), mesh.vertices.size());
    ASSERT_EQ(grays.size(), mesh.vertices.size());
    for (size_t i = 0; i < colors.size(); i++) {
      for (int ch = 0; ch < 3; ch++) {
        if (ch == c.full_channel) {
          EXPECT_NEAR(colors[i][ch], 1, 1e-6f) << "vertex " << i;
        } else {
          EXPECT_LT(colors[i][ch], 0.1f) << "vertex " << i;
        }
      }
      if (c.inward) {
        EXPECT_LT(grays[i].r, 0.3f) << "vertex " << i;
      } else {
        EXPECT_GT(grays[i].r, 0.9f) << "vertex " << i;
      }
    }
  }
}

}  // namespace
