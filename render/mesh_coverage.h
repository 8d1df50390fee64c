// Where the shaded mesh covers a frame: the pixels whose rendered depth is
// below the cleared value, their outline along pixel edges, and whether a
// point lies near the uncovered part. The vector export clips the lines that
// the mesh covers or is covered by with it.
#pragma once

#include <vector>

#include "render/plot_paths.h"

namespace orvex {

struct Coverage {
  int width = 0, height = 0;
  std::vector<char> covered;  // top row first, one per pixel

  // Pixel (x, row) counted from the top left; outside the image nothing is covered.
  bool at(int x, int row) const {
    return x >= 0 && row >= 0 && x < width && row < height && covered[(size_t)row * width + x];
  }
};

// From a w x h depth buffer, bottom row first as GL reads it: a pixel is
// covered when its depth is below 1, the value the frame clears to.
Coverage coverage_from_depth(const float *depth, int w, int h);

// Closed loops along the pixel edges between covered and uncovered pixels,
// in pixels with y down, collinear runs merged into one edge. Filled with
// the even-odd (or the non-zero) rule they give exactly the covered pixels.
std::vector<Polyline> coverage_outline(const Coverage &c);

// True when the centre of some uncovered pixel lies within `radius` of
// (x, y), in pixels with y down.
bool near_uncovered(const Coverage &c, double x, double y, double radius);

}  // namespace orvex
