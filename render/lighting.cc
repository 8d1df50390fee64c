/*
 * Turns a lighting style into a texture of brightness by cosine, and principal curvatures into
 * vertex colours. The tables are computed on the CPU, and the first request for a texture uploads
 * them all; later requests only look up a name. The curvature functions work vertex by vertex, and
 * the two make functions run them over a mesh into a cache the caller owns.
 */
#include "render/lighting.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvex {

using namespace polyx;

namespace {

constexpr float kPi = 3.14159265358979f;

// Takes an int so that clamping comes before narrowing: 256 gives 255, where a bare cast would
// wrap to 0.
uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::min(std::max(v, 0), 255)); }

bool has_table(LightingStyle style) {
  return int(style) > int(LightingStyle::none) && int(style) < num_lighting_styles;
}

}  // namespace

int lighting_table_channels(LightingStyle style) {
  if (style == LightingStyle::gooch) return 3;
  return has_table(style) ? 1 : 0;
}

std::vector<uint8_t> lighting_table(LightingStyle style) {
  const int channels = lighting_table_channels(style);
  std::vector<uint8_t> table(lighting_texels * channels);
  for (int k = 0; k < lighting_texels && channels; k++) {
    // Double precision keeps exact products such as 0.8 x 255 from falling
    // just short of their integer.
    const double x = (k - 127) / 128.0;
    // 255 x, truncated toward zero.
    const int L = static_cast<int>(1.9921875 * (k - 127));
    switch (style) {
      case LightingStyle::none: break;
      case LightingStyle::lambertian: table[k] = clamp_byte(L); break;
      case LightingStyle::lambertian2:
        table[k] = x > 0 ? clamp_byte(static_cast<int>(255 * std::sqrt(x))) : 0;
        break;
      case LightingStyle::hemisphere:
        table[k] = clamp_byte(static_cast<int>((x / 2 + 0.5) * 255));
        break;
      // The floor of 210 holds up to L = 155; above it the ramp is steep, 240 at L = 170 and full
      // white from 178.
      case LightingStyle::toon_gray_white: table[k] = clamp_byte(std::max(2 * L - 100, 210)); break;
      // Black up to L = 20 and white from L = 31, leaving a narrow ramp that softens the edge.
      case LightingStyle::toon_black_white: table[k] = clamp_byte(25 * L - 500); break;
      case LightingStyle::gooch: {
        const uint8_t warm = clamp_byte(static_cast<int>((0.25 * x + 0.75) * 255));
        table[3 * k] = table[3 * k + 1] = warm;
        table[3 * k + 2] = clamp_byte(static_cast<int>((0.9 - 0.1 * x) * 255));
        break;
      }
    }
  }
  return table;
}

unsigned LightingTextures::texture(LightingStyle style) {
  if (!made_) {
    // The names are made once, so one object serves one context. This first call also leaves the
    // last table bound to GL_TEXTURE_2D.
    made_ = true;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(num_lighting_styles, names_);
    for (int s = 1; s < num_lighting_styles; s++) {
      const std::vector<uint8_t> table = lighting_table(LightingStyle(s));
      const bool rgb = lighting_table_channels(LightingStyle(s)) == 3;
      glBindTexture(GL_TEXTURE_2D, names_[s]);
      glTexImage2D(GL_TEXTURE_2D, 0, rgb ? 3 : 1, lighting_texels, 1, 0,
                   rgb ? GL_RGB : GL_LUMINANCE, GL_UNSIGNED_BYTE, table.data());
    }
  }
  return has_table(style) ? names_[int(style)] : 0;
}

Color curv_color(float k1, float k2, float feature_scale) {
  const float H = 0.5f * (k1 + k2), K = k1 * k2;
  const float H2 = H * H;
  // Curvature times s has no unit: k1 = k2 = 1 / (8 feature_scale) gives c = 0.5, half saturation.
  const float s = 8 * feature_scale;
  // Curvedness, 0..1; 2H^2 - K = (k1^2 + k2^2) / 2 is never negative.
  const float c = std::atan(s * s * (2 * H2 - K)) * (2 / kPi);
  // Written as a negation so that a NaN curvature also comes out white.
  if (!(c > 0)) return Color(1, 1, 1);

  // Hue 0 for convex umbilics, 2 for saddles, 4 for concave umbilics.
  float o = std::fmod(std::fabs(std::atan2(H2 - K, H >= 0 ? H2 : -H2)) * (4.0f / 3.0f), 2 * kPi);
  if (o < 0) o += 2 * kPi;
  o *= 3 / kPi;
  // The sector picks the pair of primaries to blend and f the place between them. A convex
  // cylinder, k1 = 1 and k2 = 0, has o near 1: yellow.
  const int sector = static_cast<int>(std::floor(o));
  const float f = o - sector;
  const float p = 1 - c, q = 1 - c * f, u = 1 - c * (1 - f);
  switch (sector) {
    case 0: return Color(1, u, p);
    case 1: return Color(q, 1, p);
    case 2: return Color(p, 1, u);
    case 3: return Color(p, q, 1);
    case 4: return Color(u, p, 1);
    default: return Color(1, p, q);
  }
}

Color curv_gray(float k1, float k2, float feature_scale) {
  const float x = std::atan((k1 + k2) * 5 * feature_scale);
  float v = std::sqrt((x + kPi / 2) / kPi) * 256;
  // Strong convexity brings v to 256; the cap keeps the truncated value at 255 and g at most 1. A
  // flat vertex gives 181.
  v = std::min(std::max(v, 0.0f), 255.99f);
  const float g = static_cast<int>(v) * (1.0f / 255.0f);
  return Color(g, g, g);
}

// The colours depend on feature_scale, so the cache must be refilled when it or the curvatures
// change.
void make_curv_colors(const Polyx &mesh, float feature_scale, std::vector<Color> &cache) {
  const size_t nv = mesh.vertices.size();
  cache.resize(nv);
  for (size_t i = 0; i < nv; i++) cache[i] = curv_color(mesh.k1[i], mesh.k2[i], feature_scale);
}

void make_curv_grays(const Polyx &mesh, float feature_scale, std::vector<Color> &cache) {
  const size_t nv = mesh.vertices.size();
  cache.resize(nv);
  for (size_t i = 0; i < nv; i++) cache[i] = curv_gray(mesh.k1[i], mesh.k2[i], feature_scale);
}

}  // namespace orvex
