// Mesh points in the pixels of a drawn frame: the projection with the
// frame's matrices, clipped to its near and far planes, and the parts of a
// projected segment that the rendered depth (or any other test of a point)
// lets through. What the vector export builds its paths from.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "lines/polyx_names.h"
#include "mesh/vec.h"

namespace orvex {

struct Pixel {
  double x, y, z;  // image x, image y counted from the bottom row, window depth
};

Pixel lerp(const Pixel &a, const Pixel &b, double t);

struct Projector {
  const double *modelview, *projection;  // column-major, as the frame used them
  const int *viewport;                   // the image is the viewport's pixels

  // The part of segment a-b between the near and far planes, in pixels;
  // false when nothing of it is left or it does not project.
  bool project(const point &a, const point &b, Pixel &pa, Pixel &pb) const;
};

// How much of a line at a point the frame shows.
enum class Sight {
  hidden,
  seen,
  // Behind the surface at its own pixel and the covered ones around it,
  // but next to the background: the frame shows only the part of the
  // stroke that lies off the mesh.
  off_mesh_only,
};

// The rendered depth of a frame, w x h, bottom row first.
struct DepthImage {
  const float *depth;
  int width, height;

  // A point is seen when it is no deeper than the surface at its pixel or
  // at a covered one next to it: lines on a silhouette lie where the buffer
  // changes from the surface to the background within a pixel, and the
  // mesh's polygon offset pushes its depth back most there.
  Sight sight(const Pixel &p) const;
  bool sees(const Pixel &p) const { return sight(p) != Sight::hidden; }
};

// A stretch [t0, t1] of a segment and what a classification gave it.
struct Piece {
  double t0, t1;
  int kind;
};

// The parameter ranges of a -> b by classify(t) (an int, 0 for none),
// sampled every half pixel, each change placed by bisection; the ranges
// classed 0 are left out.
template <class Classify>
void classed_pieces(const Pixel &a, const Pixel &b, const Classify &classify,
                    std::vector<Piece> &pieces);

// The ranges where test(t) holds.
template <class Test>
void passing_pieces(const Pixel &a, const Pixel &b, const Test &test,
                    std::vector<std::pair<double, double>> &pieces);

// ---- implementation of the templates

double pixel_distance(const Pixel &a, const Pixel &b);

template <class Classify>
void classed_pieces(const Pixel &a, const Pixel &b, const Classify &classify,
                    std::vector<Piece> &pieces) {
  constexpr double kSampleStep = 0.5;
  pieces.clear();
  const int n = std::max(1, (int)std::ceil(pixel_distance(a, b) / kSampleStep));
  // Where between t_from (classed `from`) and t_to the class changes.
  auto edge = [&](double t_from, double t_to, int from) {
    for (int i = 0; i < 10; i++) {
      const double mid = 0.5 * (t_from + t_to);
      (classify(mid) == from ? t_from : t_to) = mid;
    }
    return 0.5 * (t_from + t_to);
  };
  int prev = classify(0.0);
  double start = 0;
  for (int i = 1; i <= n; i++) {
    const double t = (double)i / n;
    const int now = classify(t);
    if (now == prev) continue;
    const double at = edge((double)(i - 1) / n, t, prev);
    if (prev) pieces.push_back(Piece{start, at, prev});
    start = at;
    prev = now;
  }
  if (prev) pieces.push_back(Piece{start, 1.0, prev});
}

template <class Test>
void passing_pieces(const Pixel &a, const Pixel &b, const Test &test,
                    std::vector<std::pair<double, double>> &pieces) {
  std::vector<Piece> classed;
  classed_pieces(
      a, b, [&](double t) { return test(t) ? 1 : 0; }, classed);
  pieces.clear();
  for (const Piece &p : classed) pieces.emplace_back(p.t0, p.t1);
}

}  // namespace orvex
