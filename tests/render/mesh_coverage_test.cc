#include "render/mesh_coverage.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvex;

namespace {

// A mask from rows of text, top row first: '#' covered.
Coverage mask(const std::vector<std::string> &rows) {
  Coverage c;
  c.height = (int)rows.size();
  c.width = (int)rows[0].size();
  for (const std::string &r : rows)
    for (char ch : r) c.covered.push_back(ch == '#');
  return c;
}

// The loops filled with `rule` at one pixel per unit, as 0/1 per pixel.
std::vector<char> fill(const std::vector<Polyline> &loops, int w, int h, cairo_fill_rule_t rule) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t *cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (const Polyline &l : loops) {
    cairo_move_to(cr, l.xy[0], l.xy[1]);
    for (size_t i = 2; i < l.xy.size(); i += 2) cairo_line_to(cr, l.xy[i], l.xy[i + 1]);
    cairo_close_path(cr);
  }
  cairo_set_fill_rule(cr, rule);
  cairo_fill(cr);
  cairo_surface_flush(s);
  std::vector<char> out;
  const unsigned char *data = cairo_image_surface_get_data(s);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      out.push_back(data[y * cairo_image_surface_get_stride(s) + x] > 127);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

}  // namespace

// The outline's loops, filled by either rule, give back exactly the covered
// pixels, with collinear edges merged into one.
TEST(MeshCoverage, OutlineEnclosesExactlyTheCoveredPixels) {
  struct Case {
    const char *name;
    std::vector<std::string> rows;
    size_t loops, corners;  // corners over all loops
  };
  const Case cases[] = {
      {"empty", {"....", "...."}, 0, 0},
      {"one pixel", {"...", ".#.", "..."}, 1, 4},
      {"rectangle at the border", {"###.", "###.", "...."}, 1, 4},
      {"everything", {"##", "##"}, 1, 4},
      {"ring with a hole", {"#####", "#...#", "#.#.#", "#...#", "#####"}, 3, 12},
      {"diagonal touch", {"#.", ".#"}, 2, 8},
      {"L shape", {"#..", "#..", "###"}, 1, 6},
      {"two separate", {"#..#", "#..#"}, 2, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Coverage cov = mask(c.rows);
    const std::vector<Polyline> loops = coverage_outline(cov);
    EXPECT_EQ(loops.size(), c.loops);
    size_t corners = 0;
    for (const Polyline &l : loops) {
      EXPECT_TRUE(l.closed);
      corners += l.points();
    }
    EXPECT_EQ(corners, c.corners);
    for (cairo_fill_rule_t rule : {CAIRO_FILL_RULE_EVEN_ODD, CAIRO_FILL_RULE_WINDING})
      EXPECT_EQ(fill(loops, cov.width, cov.height, rule), cov.covered) << "rule " << rule;
  }
}

TEST(MeshCoverage, DepthBelowOneIsCovered) {
  // Bottom row first, as GL reads it: the covered pixel is the top left one.
  const float depth[6] = {1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 0.9999f};
  const Coverage c = coverage_from_depth(depth, 3, 2);
  EXPECT_EQ(c.covered, std::vector<char>({1, 0, 1, 0, 0, 0}));
  EXPECT_TRUE(c.at(0, 0));
  EXPECT_FALSE(c.at(-1, 0));
  EXPECT_FALSE(c.at(0, 2));
}

// Near the uncovered part: the centre of an uncovered pixel within the radius.
TEST(MeshCoverage, NearUncovered) {
  const Coverage c = mask({"#####", "#####", "#####", "#####", "####."});
  struct Case {
    double x, y, radius;
    bool near;
  };
  const Case cases[] = {
      {2.5, 2.5, 1.0, false}, {2.5, 2.5, 2.9, true},  // (4.5, 4.5) is 2.83 away
      {0.5, 0.5, 0.9, false}, {0.5, 0.5, 1.0, true},  // past the image's edge
      {2.5, 1.5, 1.9, false}, {2.5, 1.5, 2.1, true},
  };
  for (const Case &k : cases)
    EXPECT_EQ(near_uncovered(c, k.x, k.y, k.radius), k.near)
        << k.x << "," << k.y << " r " << k.radius;
}
