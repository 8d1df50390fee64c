/*
 * Works on 2D polylines for a pen: thins their points, joins paths that meet, cuts them into
 * dashes, orders and turns them to shorten the moves between them, and measures lengths and
 * distances. A path is a flat list of x, y pairs with a closed flag; the segment from a loop's
 * last point back to its first is implied by the flag, so functions that walk it add that segment
 * themselves. No state is kept between calls. Both joining and ordering are greedy, with a grid to
 * find nearby ends and fixed tie-breaks that make the result repeatable. Joining has to come
 * before dashing, since it would bridge any gap within its tolerance.
 */
#include "render/plot_paths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "render/end_grid.h"

namespace orvex {

namespace {

// Projects the point onto the line through a and b and clamps the parameter to the segment, so
// beyond an end the distance is to that end. A segment of zero length counts as the point a, which
// avoids dividing by zero.
double dist_to_segment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Marks the points of xy[first..last] (point indices) that Douglas-Peucker
// keeps; the two ends are kept by the caller. A stack instead of recursion,
// so a long wiggly path cannot exhaust the call stack.
void mark_kept(const std::vector<double> &xy, size_t first, size_t last, double tolerance,
               std::vector<char> &keep) {
  std::vector<std::pair<size_t, size_t>> todo{{first, last}};
  while (!todo.empty()) {
    const auto [a, b] = todo.back();
    todo.pop_back();
    if (b <= a + 1) continue;
    // Starts below any distance, so that an interior point lying exactly on the chord still sets
    // `at`.
    double worst = -1;
    size_t at = a;
    for (size_t i = a + 1; i < b; i++) {
      const double d = dist_to_segment(xy[2 * i], xy[2 * i + 1], xy[2 * a], xy[2 * a + 1],
                                       xy[2 * b], xy[2 * b + 1]);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    // One test drops the whole stretch: with tolerance 0.1, (5, 0.05) between (0, 0) and (10, 0)
    // goes. Otherwise the farthest point is kept and becomes an end of both parts.
    if (worst <= tolerance) continue;
    keep[at] = 1;
    todo.emplace_back(a, at);
    todo.emplace_back(at, b);
  }
}

// A uniform grid over candidate points (x, y, payload), for the nearest
// one still wanted; entries of paths already taken are dropped as met.
class PointGrid {
 public:
  struct Entry {
    double x, y;
    uint32_t path, vertex;
  };

  // Without entries the grid has no cells, and nearest() answers false at once.
  PointGrid(const std::vector<Entry> &entries) {
    if (entries.empty()) return;
    double x1 = entries[0].x, y1 = entries[0].y;
    x0_ = x1;
    y0_ = y1;
    for (const Entry &e : entries) {
      x0_ = std::min(x0_, e.x);
      y0_ = std::min(y0_, e.y);
      x1 = std::max(x1, e.x);
      y1 = std::max(y1, e.y);
    }
    // About two entries per cell.
    const double area = std::max((x1 - x0_) * (y1 - y0_), 1e-12);
    // For example, 200 entries over 100 x 100 give cells of side sqrt(2 * 10000 / 200) = 10 and 11
    // columns. The lower limits keep the side positive when all points coincide or lie on one
    // horizontal or vertical line.
    cell_ = std::max(std::sqrt(2 * area / entries.size()), 1e-6);
    nx_ = std::max(1, std::min(4096, (int)std::ceil((x1 - x0_) / cell_) + 1));
    ny_ = std::max(1, std::min(4096, (int)std::ceil((y1 - y0_) / cell_) + 1));
    cells_.resize((size_t)nx_ * ny_);
    for (const Entry &e : entries) cells_[index(cx(e.x), cy(e.y))].push_back(e);
  }

  // The nearest entry whose path is not taken; false when none is left.
  bool nearest(double x, double y, const std::vector<char> &taken, Entry &best) {
    if (cells_.empty()) return false;
    const int qx = cx(x), qy = cy(y);
    double best_d = INFINITY;
    // The query's cell is inside the grid, so rings up to this radius reach every cell.
    const int max_ring = std::max(nx_, ny_);
    for (int r = 0; r <= max_ring; r++) {
      // Every cell of ring r lies at least (r - 1) cells from the query.
      if (best_d < (r - 1) * cell_) break;
      for (int gy = qy - r; gy <= qy + r; gy++) {
        if (gy < 0 || gy >= ny_) continue;
        const bool edge_row = gy == qy - r || gy == qy + r;
        // The top and bottom rows of a ring are walked cell by cell, the rows between only at
        // their two outer cells: for r = 2 these are qx - 2 and qx + 2.
        for (int gx = qx - r; gx <= qx + r; gx += edge_row ? 1 : 2 * r) {
          if (gx >= 0 && gx < nx_) scan(cells_[index(gx, gy)], x, y, taken, best, best_d);
          if (r == 0) break;
        }
      }
    }
    return best_d < INFINITY;
  }

 private:
  // Clamping puts outside queries and entries past the column limit in a border cell. It can only
  // bring two cells closer together, so the ring bound in nearest() still holds.
  int cx(double x) const { return std::clamp((int)((x - x0_) / cell_), 0, nx_ - 1); }
  int cy(double y) const { return std::clamp((int)((y - y0_) / cell_), 0, ny_ - 1); }
  size_t index(int gx, int gy) const { return (size_t)gy * nx_ + gx; }

  // Entries of taken paths are removed for good, so a path once marked taken must never be
  // unmarked during the grid's life.
  static void scan(std::vector<Entry> &cell, double x, double y, const std::vector<char> &taken,
                   Entry &best, double &best_d) {
    for (size_t i = 0; i < cell.size();) {
      if (taken[cell[i].path]) {
        // The last entry fills the hole and `i` stays, so that the moved entry is tested too.
        cell[i] = cell.back();
        cell.pop_back();
        continue;
      }
      const double d = std::hypot(cell[i].x - x, cell[i].y - y);
      // Ties go to the lower path, then vertex, so the order is reproducible.
      if (d < best_d || (d == best_d && std::make_pair(cell[i].path, cell[i].vertex) <
                                            std::make_pair(best.path, best.vertex))) {
        best_d = d;
        best = cell[i];
      }
      i++;
    }
  }

  double x0_ = 0, y0_ = 0, cell_ = 1;
  int nx_ = 0, ny_ = 0;
  std::vector<std::vector<Entry>> cells_;
};

void reverse_points(std::vector<double> &xy) {
  const size_t n = xy.size() / 2;
  for (size_t i = 0; i < n / 2; i++) {
    std::swap(xy[2 * i], xy[2 * (n - 1 - i)]);
    std::swap(xy[2 * i + 1], xy[2 * (n - 1 - i) + 1]);
  }
}

// Where the pen stands after drawing the path: a loop ends where it began. The path must have at
// least one point.
void end_of(const Polyline &p, double &x, double &y) {
  const size_t k = p.closed ? 0 : p.xy.size() - 2;
  x = p.xy[k];
  y = p.xy[k + 1];
}

}  // namespace

// Thins the path in place and keeps both ends of an open one. A loop is split at its farthest
// point, which gives each half a real chord: the square (0,0), (10,0), (10,10), (0,10) splits at
// (10,10), and the other two corners, 7.07 from that diagonal, stay for any smaller tolerance. A
// loop that is flat within the tolerance is left with two points.
void simplify_polyline(Polyline &p, double tolerance) {
  const size_t n = p.points();
  if (n < 3) return;
  std::vector<double> xy = p.xy;
  size_t last = n - 1;
  size_t split = last;
  if (p.closed) {
    // Both halves of the loop end at its first point and its farthest one.
    xy.push_back(xy[0]);
    xy.push_back(xy[1]);
    last = n;
    double far = -1;
    for (size_t i = 1; i < n; i++) {
      const double d = std::hypot(xy[2 * i] - xy[0], xy[2 * i + 1] - xy[1]);
      if (d > far) {
        far = d;
        split = i;
      }
    }
  }
  std::vector<char> keep(last + 1, 0);
  keep[0] = keep[last] = keep[split] = 1;
  mark_kept(xy, 0, split, tolerance, keep);
  // For an open path `split` equals `last`, and this call has nothing to do.
  mark_kept(xy, split, last, tolerance, keep);
  if (p.closed) keep[last] = 0;  // the copy of the first point
  p.xy.clear();
  for (size_t i = 0; i <= last; i++)
    if (keep[i]) {
      p.xy.push_back(xy[2 * i]);
      p.xy.push_back(xy[2 * i + 1]);
    }
}

// Counts a loop's closing segment: (0,0), (3,0), (3,4) measures 7 open and 12 closed. An empty
// path or a single point gives 0.
double polyline_length(const Polyline &p) {
  const size_t n = p.points();
  double length = 0;
  for (size_t i = 0; i + 1 < n; i++)
    length += std::hypot(p.xy[2 * i + 2] - p.xy[2 * i], p.xy[2 * i + 3] - p.xy[2 * i + 1]);
  if (p.closed && n > 1) length += std::hypot(p.xy[0] - p.xy[2 * n - 2], p.xy[1] - p.xy[2 * n - 1]);
  return length;
}

double distance_to_polyline(const Polyline &p, double x, double y) {
  const size_t n = p.points();
  if (n == 0) return INFINITY;
  // Starting from the first point covers a path of one point, which has no segment.
  double best = std::hypot(x - p.xy[0], y - p.xy[1]);
  for (size_t i = 0; i + 1 < n; i++)
    best = std::min(best, dist_to_segment(x, y, p.xy[2 * i], p.xy[2 * i + 1], p.xy[2 * i + 2],
                                          p.xy[2 * i + 3]));
  if (p.closed && n > 1)
    best =
        std::min(best, dist_to_segment(x, y, p.xy[2 * n - 2], p.xy[2 * n - 1], p.xy[0], p.xy[1]));
  return best;
}

// Takes the paths in input order as seeds and extends each at both ends with the nearest unused
// path end within the tolerance, until none is left. Loops pass through unchanged. Open paths must
// have at least one point.
std::vector<Polyline> join_polylines(std::vector<Polyline> paths, double tolerance) {
  // A cell is no narrower than the tolerance, so two ends within it lie in the same or in adjacent
  // cells. The minimum avoids dividing by zero when the tolerance is 0.
  const double cell = std::max(tolerance, 1e-9);
  auto cell_of = [&](double x, double y) {
    return EndGrid::Cell{(int64_t)std::floor(x / cell), (int64_t)std::floor(y / cell)};
  };
  // End 2 * i is the first point of path i, 2 * i + 1 its last.
  EndGrid ends;
  auto end_xy = [&](uint32_t id, double &x, double &y) {
    const std::vector<double> &xy = paths[id / 2].xy;
    const size_t k = (id & 1) ? xy.size() - 2 : 0;
    x = xy[k];
    y = xy[k + 1];
  };
  for (uint32_t i = 0; i < paths.size(); i++) {
    if (paths[i].closed) continue;
    for (uint32_t id : {2 * i, 2 * i + 1}) {
      double x, y;
      end_xy(id, x, y);
      ends.add(cell_of(x, y), id);
    }
  }
  std::vector<char> used(paths.size(), 0);
  auto find_next = [&](double x, double y) -> int64_t {
    int64_t best = -1;
    double best_d = tolerance;
    ends.visit_near(cell_of(x, y), [&](uint32_t id) {
      // This rules out both ends of the growing path itself; whether it closes on itself is tested
      // after both sides are done.
      if (used[id / 2]) return false;
      double ex, ey;
      end_xy(id, ex, ey);
      const double d = std::hypot(ex - x, ey - y);
      // An end at exactly the tolerance is accepted while nothing has been found; later ties go to
      // the lower id.
      if (d < best_d || (d == best_d && (best < 0 || id < best))) {
        best_d = d;
        best = id;
      }
      return false;
    });
    return best;
  };

  std::vector<Polyline> out;
  for (size_t s = 0; s < paths.size(); s++) {
    if (used[s]) continue;
    used[s] = 1;
    Polyline joined = paths[s];
    if (!joined.closed) {
      for (int side = 0; side < 2; side++) {
        // Extension only appends, so the path is turned round to grow at its first point.
        if (side == 1) reverse_points(joined.xy);
        for (int64_t id;
             (id = find_next(joined.xy[joined.xy.size() - 2], joined.xy.back())) >= 0;) {
          used[id / 2] = 1;
          std::vector<double> more = paths[id / 2].xy;
          if (id & 1) reverse_points(more);  // it meets us with its last point
          // Both ends stay, so that every point keeps its place, unless
          // they are one point.
          const bool same =
              more[0] == joined.xy[joined.xy.size() - 2] && more[1] == joined.xy.back();
          joined.xy.insert(joined.xy.end(), more.begin() + (same ? 2 : 0), more.end());
        }
      }
      reverse_points(joined.xy);  // back to the seed's direction
      const size_t n = joined.points();
      const double gap =
          std::hypot(joined.xy[2 * n - 2] - joined.xy[0], joined.xy[2 * n - 1] - joined.xy[1]);
      if (n >= 3 && gap <= tolerance) {
        // The closed flag already implies the way back, so a repeated first point is dropped:
        // (0,0), (4,0), (4,3), (0,0) becomes a loop of three points. A gap above 0 is bridged by
        // the closing segment.
        if (gap == 0) joined.xy.resize(2 * n - 2);
        joined.closed = true;
      }
    }
    out.push_back(std::move(joined));
  }
  return out;
}

// Appends the dashes to `out` as open paths. The pattern runs on through corners: a line from 0 to
// 10 with 3 on and 2 off gives 0 to 3 and 5 to 8. On a loop it starts at the first point, and a
// dash ending there is not merged with the first one.
void dash_polyline(const Polyline &p, double on, double off, std::vector<Polyline> &out) {
  const size_t n = p.points();
  // The negated tests also turn away NaN. With `on` and `off` both 0 the loop below would never
  // use up a segment.
  if (n < 2 || !(on > 0) || !(off >= 0)) return;
  std::vector<double> pts = p.xy;
  if (p.closed) {
    pts.push_back(p.xy[0]);
    pts.push_back(p.xy[1]);
  }
  bool drawing = true;
  double left = on;  // of the current stretch
  Polyline piece;
  piece.xy = {pts[0], pts[1]};
  for (size_t i = 0; i + 1 < pts.size() / 2; i++) {
    double ax = pts[2 * i], ay = pts[2 * i + 1];
    const double bx = pts[2 * i + 2], by = pts[2 * i + 3];
    double len = std::hypot(bx - ax, by - ay);
    // `len` is what remains from (ax, ay) to the segment's end, so one long segment can hold many
    // dashes.
    while (len > left) {
      const double t = left / len;
      ax += (bx - ax) * t;
      ay += (by - ay) * t;
      len -= left;
      if (drawing) {
        piece.xy.push_back(ax);
        piece.xy.push_back(ay);
        out.push_back(std::move(piece));
        piece = Polyline();
      } else {
        piece.xy = {ax, ay};
      }
      drawing = !drawing;
      left = drawing ? on : off;
    }
    left -= len;
    if (drawing) {
      piece.xy.push_back(bx);
      piece.xy.push_back(by);
    }
  }
  if (drawing && piece.points() >= 2) out.push_back(std::move(piece));
}

// Repeatedly draws the path with the point nearest to the pen. On entry x, y is the pen's
// position, on return where the last path leaves it. With the pen at (0,0), a path from (5,0) to
// (1,0) is reversed, and the pen then stands at (5,0).
void order_polylines(std::vector<Polyline> &paths, double &x, double &y) {
  std::vector<PointGrid::Entry> entries;
  for (uint32_t i = 0; i < paths.size(); i++) {
    const Polyline &p = paths[i];
    const uint32_t n = (uint32_t)p.points();
    if (p.closed) {
      // A loop can be entered at any vertex, an open path only at its two ends.
      for (uint32_t v = 0; v < n; v++) entries.push_back({p.xy[2 * v], p.xy[2 * v + 1], i, v});
    } else {
      entries.push_back({p.xy[0], p.xy[1], i, 0});
      entries.push_back({p.xy[2 * n - 2], p.xy[2 * n - 1], i, n - 1});
    }
  }
  PointGrid grid(entries);
  std::vector<char> taken(paths.size(), 0);
  std::vector<Polyline> ordered;
  ordered.reserve(paths.size());
  PointGrid::Entry e{};
  while (grid.nearest(x, y, taken, e)) {
    taken[e.path] = 1;
    Polyline p = std::move(paths[e.path]);
    if (p.closed) {
      // Moves whole x, y pairs: entering a square at vertex 2 gives the order 2, 3, 0, 1.
      std::rotate(p.xy.begin(), p.xy.begin() + 2 * e.vertex, p.xy.end());
    } else if (e.vertex != 0) {
      reverse_points(p.xy);
    }
    // Must follow the turning, which decides the end point, and precede the move of `p`.
    end_of(p, x, y);
    ordered.push_back(std::move(p));
  }
  paths = std::move(ordered);
}

// Sums the moves to each path's start, in the given order and direction, without a return at the
// end. From (0,0), paths 1 to 5 and 7 to 9 along x cost 1 + 2 = 3.
double pen_up_travel(const std::vector<Polyline> &paths, double x, double y) {
  double total = 0;
  for (const Polyline &p : paths) {
    if (p.xy.empty()) continue;
    total += std::hypot(p.xy[0] - x, p.xy[1] - y);
    end_of(p, x, y);
  }
  return total;
}

}  // namespace orvex
