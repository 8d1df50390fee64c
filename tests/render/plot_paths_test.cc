#include "render/plot_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace orvex;

namespace {

Polyline circle(double cx, double cy, double r, int n, bool closed, double wobble = 0,
                unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-wobble, wobble);
  Polyline p;
  p.closed = closed;
  const int count = closed ? n : n + 1;
  for (int i = 0; i < count; i++) {
    const double a = 2 * M_PI * i / n;
    const double rr = r + jitter(rng);
    p.xy.push_back(cx + rr * std::cos(a));
    p.xy.push_back(cy + rr * std::sin(a));
  }
  return p;
}

Polyline line(std::initializer_list<double> xy, bool closed = false) {
  Polyline p;
  p.xy = xy;
  p.closed = closed;
  return p;
}

double length(const Polyline &p) {
  double total = 0;
  for (size_t i = 2; i < p.xy.size(); i += 2)
    total += std::hypot(p.xy[i] - p.xy[i - 2], p.xy[i + 1] - p.xy[i - 1]);
  return total;
}

// Every point of `from` within `tol` of `to`.
double farthest(const Polyline &from, const Polyline &to) {
  double worst = 0;
  for (size_t i = 0; i < from.xy.size(); i += 2)
    worst = std::max(worst, distance_to_polyline(to, from.xy[i], from.xy[i + 1]));
  return worst;
}

}  // namespace

// A path's length is what the pen draws: a closed one's closing edge too,
// so a small ring is not taken for a dot.
TEST(PlotPaths, LengthCountsTheClosingEdge) {
  const struct {
    Polyline p;
    double length;
  } cases[] = {
      {line({0, 0, 3, 4}), 5},
      {line({0, 0, 1, 0, 1, 1, 0, 1}), 3},
      {line({0, 0, 1, 0, 1, 1, 0, 1}, true), 4},
      {line({2, 2, 2, 2}), 0},
      {line({0, 0, 3, 4}, true), 10},
  };
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(polyline_length(c.p), c.length);
}

// Douglas-Peucker keeps every dropped point within the tolerance of the
// result, keeps the ends, and drops points where a path is straight.
TEST(PlotPaths, SimplifyStaysWithinTheTolerance) {
  struct Case {
    const char *name;
    Polyline path;
    double tolerance;
    size_t max_points;  // what the result must be at most
  };
  const Case cases[] = {
      {"straight run", line({0, 0, 1, 0.001, 2, 0, 3, -0.001, 4, 0}), 0.1, 2},
      {"right angle", line({0, 0, 1, 0, 2, 0, 2, 1, 2, 2}), 0.1, 3},
      {"wobbly open arc", circle(50, 50, 30, 400, false, 0.05), 0.1, 120},
      {"wobbly closed loop", circle(50, 50, 30, 400, true, 0.05), 0.1, 120},
      {"fine circle, coarse tolerance", circle(0, 0, 100, 1000, true), 1.0, 60},
      {"exact", circle(0, 0, 10, 50, true), 0.0, 50},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Polyline s = c.path;
    simplify_polyline(s, c.tolerance);
    EXPECT_LE(s.points(), c.max_points);
    EXPECT_GE(s.points(), 2u);
    EXPECT_EQ(s.closed, c.path.closed);
    EXPECT_LE(farthest(c.path, s), c.tolerance + 1e-12);
    EXPECT_EQ(s.xy[0], c.path.xy[0]);
    if (!c.path.closed) {
      EXPECT_EQ(s.xy.back(), c.path.xy.back());
    }
  }
}

// Pieces of one loop, shuffled and some reversed, join back into one closed
// path; pieces whose ends are farther apart than the tolerance stay apart.
TEST(PlotPaths, JoinMeetsEndsWithinTheTolerance) {
  const Polyline loop = circle(0, 0, 20, 60, true);
  std::vector<Polyline> pieces;
  for (int k = 0; k < 60; k += 6) {
    Polyline p;
    for (int i = k; i <= k + 6; i++) {
      p.xy.push_back(loop.xy[2 * (i % 60)] + (i % 2 ? 0.03 : 0.0));
      p.xy.push_back(loop.xy[2 * (i % 60) + 1]);
    }
    pieces.push_back(p);
  }
  // Every third piece backwards.
  for (size_t i = 0; i < pieces.size(); i += 3) {
    std::vector<double> &xy = pieces[i].xy;
    std::vector<double> rev;
    for (size_t j = xy.size(); j >= 2; j -= 2) {
      rev.push_back(xy[j - 2]);
      rev.push_back(xy[j - 1]);
    }
    xy = rev;
  }
  std::shuffle(pieces.begin(), pieces.end(), std::mt19937(3));
  const std::vector<Polyline> joined = join_polylines(pieces, 0.05);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_TRUE(joined[0].closed);
  // The same loop: every point of each near the other.
  EXPECT_LE(farthest(loop, joined[0]), 0.05);
  EXPECT_LE(farthest(joined[0], loop), 0.05);

  const std::vector<Polyline> apart = join_polylines(
      {line({0, 0, 1, 0}), line({1.2, 0, 2, 0}), line({2, 0, 3, 0}), line({3.05, 0, 4, 0})}, 0.1);
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[0].points(), 2u);
  // The shared point once, the two that are only near each other both.
  EXPECT_EQ(apart[1].xy, std::vector<double>({1.2, 0, 2, 0, 3, 0, 3.05, 0, 4, 0}));
}

// Dashes: drawn stretches of `on` with gaps of `off`, starting drawn.
TEST(PlotPaths, DashesCutThePathIntoPieces) {
  struct Case {
    const char *name;
    Polyline path;
    double on, off;
    size_t pieces;
    double drawn;
  };
  const Case cases[] = {
      // Drawn: 0-2, 3-5, 6-8, 9-10.
      {"straight 10, 2 on 1 off", line({0, 0, 10, 0}), 2, 1, 4, 7},
      {"bent 10", line({0, 0, 5, 0, 5, 5}), 2, 1, 4, 7},
      {"shorter than a dash", line({0, 0, 1, 0}), 2, 1, 1, 1},
      {"closed square of 40", line({0, 0, 10, 0, 10, 10, 0, 10}, true), 6, 4, 4, 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Polyline> out;
    dash_polyline(c.path, c.on, c.off, out);
    ASSERT_EQ(out.size(), c.pieces);
    double drawn = 0;
    for (const Polyline &p : out) {
      drawn += length(p);
      EXPECT_LE(length(p), c.on + 1e-9);
      EXPECT_LE(farthest(p, c.path), 1e-9);
    }
    EXPECT_NEAR(drawn, c.drawn, 1e-9);
    EXPECT_EQ(out[0].xy[0], c.path.xy[0]);
  }
}

// The order visits every path once, reversing open ones and entering
// closed ones at their nearest point; on a row of strokes it is the sweep
// along the row, and on scattered strokes it is far shorter than the
// scattered order.
TEST(PlotPaths, OrderShortensThePenUpTravel) {
  // Four unit strokes along y = 0 given out of order, two of them backwards.
  std::vector<Polyline> row = {line({6, 0, 7, 0}), line({1, 0, 0, 0}), line({5, 0, 4, 0}),
                               line({2, 0, 3, 0})};
  double x = 0, y = 0;
  order_polylines(row, x, y);
  ASSERT_EQ(row.size(), 4u);
  EXPECT_DOUBLE_EQ(pen_up_travel(row, 0, 0), 3.0);
  EXPECT_EQ(row[0].xy, std::vector<double>({0, 0, 1, 0}));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 0);

  // A closed loop is entered at its vertex nearest to the pen.
  std::vector<Polyline> loop = {circle(10, 0, 2, 8, true)};
  x = 0;
  y = 0;
  order_polylines(loop, x, y);
  EXPECT_NEAR(loop[0].xy[0], 8, 1e-12);
  EXPECT_NEAR(pen_up_travel(loop, 0, 0), 8, 1e-12);

  std::mt19937 rng(7);
  std::uniform_real_distribution<double> at(0, 800);
  std::vector<Polyline> scattered;
  for (int i = 0; i < 2000; i++) {
    const double px = at(rng), py = at(rng);
    scattered.push_back(line({px, py, px + 3, py + 1}));
  }
  const double before = pen_up_travel(scattered, 0, 0);
  size_t points = 0;
  for (const Polyline &p : scattered) points += p.points();
  x = y = 0;
  order_polylines(scattered, x, y);
  size_t points_after = 0;
  for (const Polyline &p : scattered) points_after += p.points();
  EXPECT_EQ(scattered.size(), 2000u);
  EXPECT_EQ(points_after, points);
  const double after = pen_up_travel(scattered, 0, 0);
  printf("2000 scattered strokes: travel %.0f before, %.0f after ordering\n", before, after);
  EXPECT_LT(after * 10, before);
}

TEST(PlotPaths, EmptyInputsGiveEmptyOutputs) {
  std::vector<Polyline> none;
  double x = 1, y = 2;
  order_polylines(none, x, y);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(x, 1);
  EXPECT_EQ(pen_up_travel(none, 0, 0), 0);
  EXPECT_TRUE(join_polylines({}, 0.1).empty());
}
