// Polylines for a pen plotter: simplification within a tolerance, joining
// of paths whose ends meet, dashes cut into pieces the pen draws, and an
// order of the paths that shortens the moves with the pen up. Pure
// geometry in the units of the points (image pixels for the export).
#pragma once

#include <cstddef>
#include <vector>

namespace orvex {

struct Polyline {
  std::vector<double> xy;  // x0, y0, x1, y1, ...; at least two points
  bool closed = false;     // the last point joins the first
  size_t points() const { return xy.size() / 2; }
};

// Douglas-Peucker: the fewest points of `p` such that every dropped point
// lies within `tolerance` of the simplified line. A closed path keeps its
// first point and the point farthest from it, and each half is simplified.
void simplify_polyline(Polyline &p, double tolerance);

// The length of the line the pen draws: a closed path's closing edge
// included.
double polyline_length(const Polyline &p);

// Distance from the point (x, y) to the polyline (its closing edge included).
double distance_to_polyline(const Polyline &p, double x, double y);

// Joins open paths whose ends lie within `tolerance` of each other into
// longer ones, reversing paths as needed, with both ends kept unless they
// are the same point; a path whose two ends meet becomes closed. Closed paths pass through. The
// order of the result follows the order of each joined path's first piece.
std::vector<Polyline> join_polylines(std::vector<Polyline> paths, double tolerance);

// The pieces of `p` that a dash pattern of `on` drawn and `off` left out
// draws, starting with a drawn stretch at the first point.
void dash_polyline(const Polyline &p, double on, double off, std::vector<Polyline> &out);

// Reorders `paths` to shorten the moves between them: from (x, y), again
// and again the path with the nearest end (an open path may be reversed, a
// closed one started at its nearest point), found through a grid of the
// path ends. Leaves (x, y) at the end of the last path.
void order_polylines(std::vector<Polyline> &paths, double &x, double &y);

// The length of the moves from (x, y) to the first path and from the end
// of each path to the start of the next.
double pen_up_travel(const std::vector<Polyline> &paths, double x, double y);

}  // namespace orvex
