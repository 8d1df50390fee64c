#include "render/frame_points.h"

namespace orvex {

using namespace polyx;

namespace {

// A point on the surface lies on the depth buffer's own values, which the
// mesh's polygon offset pushes slightly back; this covers rounding only.
constexpr double kDepthEpsilon = 1e-5;

void clip_coords(const Projector &pr, const point &p, double c[4]) {
  const double *m = pr.modelview, *pm = pr.projection;
  double e[4];
  for (int i = 0; i < 4; i++) e[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
  for (int i = 0; i < 4; i++)
    c[i] = pm[i] * e[0] + pm[4 + i] * e[1] + pm[8 + i] * e[2] + pm[12 + i] * e[3];
}

// As gluProject, relative to the viewport's corner, so that pixel (0, 0)
// of the image is the viewport's lower left pixel.
Pixel to_pixel(const Projector &pr, const double c[4]) {
  const int *vp = pr.viewport;
  return Pixel{vp[2] * (c[0] / c[3] + 1) * 0.5, vp[3] * (c[1] / c[3] + 1) * 0.5,
               (c[2] / c[3] + 1) * 0.5};
}

}  // namespace

Pixel lerp(const Pixel &a, const Pixel &b, double t) {
  return Pixel{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

double pixel_distance(const Pixel &a, const Pixel &b) { return std::hypot(b.x - a.x, b.y - a.y); }

bool Projector::project(const point &a, const point &b, Pixel &pa, Pixel &pb) const {
  double ca[4], cb[4];
  clip_coords(*this, a, ca);
  clip_coords(*this, b, cb);
  double t0 = 0, t1 = 1;
  // Distances to the near (z >= -w) and far (z <= w) planes.
  const double d[2][2] = {{ca[2] + ca[3], cb[2] + cb[3]}, {ca[3] - ca[2], cb[3] - cb[2]}};
  for (const auto &plane : d) {
    const double da = plane[0], db = plane[1];
    if (!(da >= 0) && !(db >= 0)) return false;
    if (da < 0) t0 = std::max(t0, da / (da - db));
    if (db < 0) t1 = std::min(t1, da / (da - db));
  }
  if (!(t0 < t1)) return false;
  double a2[4], b2[4];
  for (int i = 0; i < 4; i++) {
    a2[i] = ca[i] + (cb[i] - ca[i]) * t0;
    b2[i] = ca[i] + (cb[i] - ca[i]) * t1;
  }
  if (!(a2[3] > 0) || !(b2[3] > 0)) return false;
  pa = to_pixel(*this, a2);
  pb = to_pixel(*this, b2);
  return std::isfinite(pa.x + pa.y + pa.z + pb.x + pb.y + pb.z);
}

Sight DepthImage::sight(const Pixel &p) const {
  const int px = (int)std::floor(p.x), py = (int)std::floor(p.y);
  if (px < 0 || py < 0 || px >= width || py >= height) return Sight::hidden;
  const float own = depth[(size_t)py * width + px];
  if (p.z <= own + kDepthEpsilon) return Sight::seen;
  float deepest_covered = 0;
  bool background = false;
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      const int qx = std::clamp(px + dx, 0, width - 1);
      const int qy = std::clamp(py + dy, 0, height - 1);
      const float d = depth[(size_t)qy * width + qx];
      if (d < 1.0f)
        deepest_covered = std::max(deepest_covered, d);
      else
        background = true;
    }
  if (p.z <= deepest_covered + kDepthEpsilon) return Sight::seen;
  return background ? Sight::off_mesh_only : Sight::hidden;
}

}  // namespace orvex
