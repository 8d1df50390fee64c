// The hidden parts of a vector drawing against the depth of the frame drawn
// for it: a hidden piece never lies on a visible one, and together they hold
// every line of the hidden copy once, so that a pen draws each line once.
#include "render/line_drawing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lines/mesh_setup.h"
#include "lines/view.h"
#include "mesh/Polyx.h"
#include "render/offscreen.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

namespace {

// A point lies on a path within this many pixels; the pieces are cut from
// the same segments, so the points agree to rounding.
constexpr double kOn = 0.01;
// A hidden and a visible piece meet at their shared ends: points this close
// to an end of either are not counted.
constexpr double kEnd = 1.0;
// Points along the paths, this many pixels apart.
constexpr double kStep = 0.25;

struct Case {
  const char *name;
  const char *file;  // empty: the torus of tests/support
};

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

const Case kCases[] = {
    {"torus", ""},
    {"bunny", "/usr/share/glmark2/models/bunny.obj"},
};

// The segments of some paths, found by cell, and the paths' end points.
class PathIndex {
 public:
  explicit PathIndex(const std::vector<const StyledPath *> &paths) {
    for (const StyledPath *p : paths) {
      const std::vector<double> &xy = p->line.xy;
      const size_t n = p->line.points();
      if (!p->line.closed) {
        add(ends_, {xy[0], xy[1], xy[0], xy[1]}, kEnd);
        add(ends_, {xy[2 * n - 2], xy[2 * n - 1], xy[2 * n - 2], xy[2 * n - 1]}, kEnd);
      }
      for (size_t i = 0; i + 1 < n + (p->line.closed ? 1 : 0); i++) {
        const size_t j = (i + 1) % n;
        add(segments_, {xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1]}, kOn);
      }
    }
  }

  bool on(double x, double y) const { return near(segments_, x, y, kOn); }
  bool near_end(double x, double y) const { return near(ends_, x, y, kEnd); }

 private:
  struct Seg {
    double ax, ay, bx, by;
  };
  static constexpr double kCell = 2.0;
  using Cell = std::pair<long, long>;

  static Cell cell_of(double x, double y) {
    return {(long)std::floor(x / kCell), (long)std::floor(y / kCell)};
  }
  using Grid = std::map<Cell, std::vector<Seg>>;

  // Into every cell that a point within r of the segment can lie in.
  static void add(Grid &grid, const Seg &s, double r) {
    const Cell lo = cell_of(std::min(s.ax, s.bx) - r, std::min(s.ay, s.by) - r);
    const Cell hi = cell_of(std::max(s.ax, s.bx) + r, std::max(s.ay, s.by) + r);
    for (long cx = lo.first; cx <= hi.first; cx++)
      for (long cy = lo.second; cy <= hi.second; cy++) grid[{cx, cy}].push_back(s);
  }
  static double distance(const Seg &s, double x, double y) {
    const double dx = s.bx - s.ax, dy = s.by - s.ay;
    const double len2 = dx * dx + dy * dy;
    const double t =
        len2 > 0 ? std::clamp(((x - s.ax) * dx + (y - s.ay) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(s.ax + t * dx - x, s.ay + t * dy - y);
  }
  static bool near(const Grid &grid, double x, double y, double r) {
    auto it = grid.find(cell_of(x, y));
    if (it == grid.end()) return false;
    for (const Seg &s : it->second)
      if (distance(s, x, y) <= r) return true;
    return false;
  }

  Grid segments_, ends_;
};

// Points every kStep pixels along the paths.
void for_each_point(const std::vector<const StyledPath *> &paths,
                    const std::function<void(double, double)> &visit) {
  for (const StyledPath *p : paths) {
    const std::vector<double> &xy = p->line.xy;
    const size_t n = p->line.points();
    for (size_t i = 0; i + 1 < n + (p->line.closed ? 1 : 0); i++) {
      const size_t j = (i + 1) % n;
      const double ax = xy[2 * i], ay = xy[2 * i + 1], bx = xy[2 * j], by = xy[2 * j + 1];
      const int steps = std::max(1, (int)std::ceil(std::hypot(bx - ax, by - ay) / kStep));
      for (int k = 0; k < steps; k++) {
        const double t = (k + 0.5) / steps;
        visit(ax + (bx - ax) * t, ay + (by - ay) * t);
      }
    }
  }
}

std::vector<const StyledPath *> paths_of(const LineDrawing &d, LineKind kind, LineCopy copy) {
  std::vector<const StyledPath *> out;
  for (const LineLayer &layer : d.layers)
    if (layer.kind == kind)
      for (const LinePart &part : layer.parts)
        if (part.copy == copy)
          for (const StyledPath &p : part.paths) out.push_back(&p);
  return out;
}

// The drawing of one frame with hidden lines, against the frame's depth
// (`drawn`), against a depth in front of every line (`whole`: the hidden
// copy whole, as the frame draws it) and against one behind every line
// (`open`: the visible lines whole).
struct Drawings {
  LineDrawing drawn, whole, open;
};

// False with the reason when there is no OpenGL to draw with.
bool draw_with_hidden_lines(Polyx &mesh, MeshScales &scales, Drawings &out, std::string &why) {
  DrawOptions o;
  o.draw_hidden_lines = o.draw_ridges = o.draw_apparent_ridges = 1;
  prepare_for_drawing(mesh, o, scales);
  OffscreenRequest req;
  req.xf =
      default_view_xf(mesh.bounding_sphere.center, mesh.bounding_sphere.radius, o.field_of_view);
  req.feature_scale = scales.feature_scale;
  req.direction_length = scales.direction_length;
  req.width = 320;
  req.height = 280;
  req.depth = true;
  OffscreenRenderer renderer;
  if (!renderer.draw(mesh, o, req, &why)) return false;
  const OffscreenFrame &f = renderer.frame();
  const int viewport[4] = {0, 0, f.width, f.height};
  VectorInput in;
  in.pass = &f.frame.render.lines;
  in.width = f.width;
  in.height = f.height;
  in.modelview = f.frame.main_view.modelview;
  in.projection = f.frame.main_view.projection;
  in.viewport = viewport;
  in.depth = f.depth.data();
  in.hidden_lines = true;
  in.mesh = &mesh;
  in.options = &o;
  out.drawn = build_line_drawing(in);
  const std::vector<float> in_front(f.depth.size(), 0.0f);
  in.depth = in_front.data();
  out.whole = build_line_drawing(in);
  const std::vector<float> behind(f.depth.size(), 1.0f);
  in.depth = behind.data();
  out.open = build_line_drawing(in);
  return true;
}

class HiddenParts : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case &c = GetParam();
    std::unique_ptr<Polyx> mesh;
    MeshScales scales;
    testing::internal::CaptureStderr();
    if (*c.file) {
      if (access(c.file, R_OK) == 0) mesh.reset(open_mesh(c.file, scales));
    } else {
      // Nearly edge on, so that the near side hides much of the far one.
      mesh = std::make_unique<Polyx>(shapes::torus(1.0f, 0.4f, 120, 60));
      const float tilt = 1.3f, c = std::cos(tilt), s = std::sin(tilt);
      for (point &v : mesh->vertices) v = point(v[0], c * v[1] - s * v[2], s * v[1] + c * v[2]);
      scales = prepare_mesh(*mesh);
    }
    testing::internal::GetCapturedStderr();
    if (!mesh) GTEST_SKIP() << c.file << " not installed";
    std::string why;
    if (!draw_with_hidden_lines(*mesh, scales, d_, why)) {
      if (why.find("no OpenGL context") != std::string::npos) GTEST_SKIP() << why;
      FAIL() << why;
    }
    for (const LineLayer &layer : d_.whole.layers)
      for (const LinePart &part : layer.parts)
        if (part.copy == LineCopy::hidden && !part.paths.empty()) kinds_.push_back(layer.kind);
    ASSERT_GE(kinds_.size(), 3u);  // contours, ridges, apparent ridges at least
  }

  Drawings d_;
  std::vector<LineKind> kinds_;
};

// Crossings of a hidden line behind a visible one, which lie on it for a
// point or two, are all that is left once the shared ends are set aside.
TEST_P(HiddenParts, NoHiddenPieceLiesOnAVisibleOne) {
  for (const LineKind kind : kinds_) {
    SCOPED_TRACE(line_kind_names(kind).label);
    const auto hidden = paths_of(d_.drawn, kind, LineCopy::hidden);
    const auto visible = paths_of(d_.drawn, kind, LineCopy::visible);
    const PathIndex hid(hidden), vis(visible);
    size_t points = 0, on_visible = 0;
    for_each_point(hidden, [&](double x, double y) {
      if (hid.near_end(x, y) || vis.near_end(x, y)) return;
      points++;
      on_visible += vis.on(x, y);
    });
    printf("%s: %zu of %zu hidden points on a visible line\n", line_kind_names(kind).label,
           on_visible, points);
    EXPECT_GT(points, 0u);
    EXPECT_LE(on_visible, points / 200);
  }
}

// Where the visible pass has a line, every point of the whole hidden copy
// lies on the visible part or on the hidden one, not both, save near their
// shared ends. (Where it has none, as on the parts of suggestive contours
// that its test trims away, the copy keeps only what the surface hides.)
TEST_P(HiddenParts, VisibleAndHiddenHoldTheCopyOnce) {
  for (const LineKind kind : kinds_) {
    SCOPED_TRACE(line_kind_names(kind).label);
    const auto hidden = paths_of(d_.drawn, kind, LineCopy::hidden);
    const auto visible = paths_of(d_.drawn, kind, LineCopy::visible);
    const PathIndex hid(hidden), vis(visible), lines(paths_of(d_.open, kind, LineCopy::visible));
    size_t points = 0, once = 0, on_visible = 0;
    for_each_point(paths_of(d_.whole, kind, LineCopy::hidden), [&](double x, double y) {
      if (hid.near_end(x, y) || vis.near_end(x, y) || !lines.on(x, y)) return;
      points++;
      const bool h = hid.on(x, y), v = vis.on(x, y);
      once += h != v;
      on_visible += v;
    });
    printf("%s: %zu of %zu points of the copy once, %zu visible\n", line_kind_names(kind).label,
           once, points, on_visible);
    EXPECT_GT(on_visible, 0u);
    EXPECT_GE(once, points - points / 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Meshes, HiddenParts, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &i) { return i.param.name; });

}  // namespace
