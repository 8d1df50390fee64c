#include "render/mesh_coverage.h"

#include <cmath>
#include <cstdint>

namespace orvex {

namespace {

// Directions along pixel edges, y down.
constexpr int kDx[4] = {1, 0, -1, 0}, kDy[4] = {0, 1, 0, -1};

}  // namespace

Coverage coverage_from_depth(const float *depth, int w, int h) {
  Coverage c;
  c.width = w;
  c.height = h;
  c.covered.assign((size_t)w * h, 0);
  for (int row = 0; row < h; row++) {
    const float *src = depth + (size_t)(h - 1 - row) * w;
    for (int x = 0; x < w; x++) c.covered[(size_t)row * w + x] = src[x] < 1.0f;
  }
  return c;
}

std::vector<Polyline> coverage_outline(const Coverage &c) {
  const int w = c.width, h = c.height;
  const size_t corners = (size_t)(w + 1) * (h + 1);
  // Every boundary edge runs with the covered pixel on its right (y down),
  // so each corner has as many edges in as out: at most two of each.
  std::vector<int8_t> out(2 * corners, -1);
  auto add = [&](int x, int y, int dir) {
    const size_t v = (size_t)y * (w + 1) + x;
    out[2 * v + (out[2 * v] >= 0)] = (int8_t)dir;
  };
  for (int y = 0; y <= h; y++)
    for (int x = 0; x < w; x++) {
      const bool above = c.at(x, y - 1), below = c.at(x, y);
      if (below && !above) add(x, y, 0);
      if (above && !below) add(x + 1, y, 2);
    }
  for (int y = 0; y < h; y++)
    for (int x = 0; x <= w; x++) {
      const bool left = c.at(x - 1, y), right = c.at(x, y);
      if (right && !left) add(x, y + 1, 3);
      if (left && !right) add(x, y, 1);
    }

  std::vector<Polyline> loops;
  for (size_t start = 0; start < corners; start++) {
    while (out[2 * start] >= 0) {
      Polyline loop;
      loop.closed = true;
      int x = (int)(start % (w + 1)), y = (int)(start / (w + 1));
      int prev = -1;
      // Only the start can be left with no way on: every other corner has
      // as many edges out as in.
      do {
        int8_t *slot = &out[2 * ((size_t)y * (w + 1) + x)];
        // At a corner shared by two diagonal covered pixels turn right,
        // round the covered pixel, so that each loop holds one piece.
        const int k = slot[1] >= 0 && prev >= 0 && slot[0] != (prev + 1) % 4;
        const int dir = slot[k];
        slot[k] = slot[1];
        slot[1] = -1;
        if (dir != prev) {
          loop.xy.push_back(x);
          loop.xy.push_back(y);
        }
        x += kDx[dir];
        y += kDy[dir];
        prev = dir;
      } while ((size_t)y * (w + 1) + x != start);
      loops.push_back(std::move(loop));
    }
  }
  return loops;
}

bool near_uncovered(const Coverage &c, double x, double y, double radius) {
  const int x0 = (int)std::floor(x - radius - 0.5), x1 = (int)std::ceil(x + radius - 0.5);
  const int y0 = (int)std::floor(y - radius - 0.5), y1 = (int)std::ceil(y + radius - 0.5);
  const double r2 = radius * radius;
  for (int row = y0; row <= y1; row++)
    for (int col = x0; col <= x1; col++) {
      const double dx = col + 0.5 - x, dy = row + 0.5 - y;
      if (dx * dx + dy * dy <= r2 && !c.at(col, row)) return true;
    }
  return false;
}

}  // namespace orvex
