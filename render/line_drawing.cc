// The frame's lines as layers of styled paths. Sections:
//   [opacity]   what GL's blending of short smoothed segments leaves
//   [chaining]  segments of one style joined end to end into polylines
//   [layers]    the batches of the pass, part by part, in drawing order
//   [plot]      the pen's part of the drawing: joined, simplified, ordered
#include "render/line_drawing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "lines/line_pass.h"
#include "render/end_grid.h"
#include "render/mesh_coverage.h"
#include "render/textured_strokes.h"

namespace orvex {

using namespace polyx;

namespace {

// End points closer than this (in pixels) are the same point of a polyline.
constexpr double kJoinTolerance = 1e-3;
// Faded lines vary in alpha point by point; quantising it keeps chains long.
constexpr int kAlphaLevels = 20;
// A pen draws the parts of a faded line that the frame shows at least this dark.
constexpr double kPlotMinOpacity = 0.5;

// ---------------------------------------------------------------- [opacity]

// The ink that GL's smoothed lines give per unit of length and alpha, for a
// line drawn as segments of `length` pixels: each segment is its own
// antialiased quad, blended over the one before, so a pixel shared by two
// segments gets 1 - (1 - a)(1 - b) rather than a + b, and a segment shorter
// than a pixel loses more of its coverage still. One stroke has neither
// loss. Measured on Mesa's llvmpipe, which orvex-render draws with, over
// lines at every angle: the factor does not depend on the width.
double gl_ink_factor(double length, double alpha) {
  const double seam = 0.15 * alpha;
  const double f = length >= 1 ? 1 - seam / length : 1 - seam - 0.46 * (1 - length);
  return std::clamp(f, 0.3, 1.0);
}

// ---------------------------------------------------------------- [chaining]

struct StyleKey {
  int r, g, b, alpha;  // 0..255 and 0..kAlphaLevels
  float width;
  bool dashed;
  bool off_mesh_only;
  bool operator<(const StyleKey &o) const {
    return std::tie(r, g, b, alpha, width, dashed, off_mesh_only) <
           std::tie(o.r, o.g, o.b, o.alpha, o.width, o.dashed, o.off_mesh_only);
  }
};

EndGrid::Cell cell_of(double x, double y) {
  return {(int64_t)std::llround(x / kJoinTolerance), (int64_t)std::llround(y / kJoinTolerance)};
}

// ---------------------------------------------------------------- [layers]

// How the batches of one part are turned into paths.
struct PartBuild {
  std::map<StyleKey, std::vector<Segment>> segments;  // in order of style, then of drawing
  bool blend = true;
  bool dots = false;  // a points batch of the same kind closes the joints
};

using PartKey = std::pair<LineKind, LineCopy>;

PartKey part_key(const LineBatch &b) {
  return {b.kind, b.depth_test ? LineCopy::visible : LineCopy::hidden};
}

// The kinds and copies whose lines come with a points batch of round dots.
std::set<PartKey> dotted_parts(const LinePassState &pass) {
  std::set<PartKey> parts;
  for (const LineBuffer *buf : {&pass.before_mesh, &pass.after_mesh, &pass.after_textured})
    for (const LineBatch &b : buf->batches)
      if (b.primitive == LineBatch::kPoints && b.count > 0) parts.insert(part_key(b));
  return parts;
}

// The exterior silhouette is drawn before the mesh with depth writes off,
// and the mesh then covers whatever of it lies on the mesh: what shows is
// the part of the thick stroke off the mesh. Its pieces near the uncovered
// pixels are kept (the rest would be clipped away whole); for a plotter,
// the part of its centre line on the mesh's outline.
bool silhouette_shows(const Coverage &cov, const Pixel &p, float width, bool plot) {
  const double radius = plot ? 1.5 : 0.5 * width + 1;
  return near_uncovered(cov, p.x, cov.height - p.y, radius);
}

// The stretches of a -> b that fail the depth test: the gaps between the
// pieces the visible pass keeps of the same segment, cut where it cuts. The
// frame draws the whole copy under the visible lines, which cover it; a
// file would keep both, and a pen would draw the visible part twice.
void hidden_pieces(const Pixel &a, const Pixel &b, const DepthImage &depth,
                   std::vector<Piece> &seen, std::vector<Piece> &pieces) {
  classed_pieces(
      a, b, [&](double t) { return (int)depth.sight(lerp(a, b, t)); }, seen);
  pieces.clear();
  double from = 0;
  for (const Piece &p : seen) {
    if (p.t0 > from) pieces.push_back(Piece{from, p.t0, (int)Sight::hidden});
    from = p.t1;
  }
  if (from < 1) pieces.push_back(Piece{from, 1.0, (int)Sight::hidden});
}

// Adds the lines of one batch to the pending segments of its part.
void add_batch(const VectorInput &in, const LineBuffer &buf, const LineBatch &batch,
               const Projector &proj, const DepthImage &depth, const Coverage *cov,
               PartBuild &build) {
  const bool hidden_copy = !batch.depth_test;
  const bool silhouette = cov != nullptr;
  const double top = in.height;
  std::vector<Piece> pieces, seen;
  for (size_t i = 0; i + 1 < batch.count; i += 2) {
    const LineVertex &va = buf.vertices[batch.first + i];
    const LineVertex &vb = buf.vertices[batch.first + i + 1];
    Pixel a, b;
    if (!proj.project(va.p, vb.p, a, b)) continue;
    const double length = pixel_distance(a, b);
    if (length <= kJoinTolerance) continue;
    // GL blends the two end colours along the line; a path has one.
    float c[4];
    for (int k = 0; k < 4; k++) c[k] = std::clamp(0.5f * (va.rgba[k] + vb.rgba[k]), 0.0f, 1.0f);
    StyleKey st{(int)std::lround(c[0] * 255),
                (int)std::lround(c[1] * 255),
                (int)std::lround(c[2] * 255),
                batch.blend ? (int)std::lround(c[3] * kAlphaLevels) : kAlphaLevels,
                batch.width,
                hidden_copy,
                false};
    if (st.alpha == 0) continue;
    if (hidden_copy) {
      hidden_pieces(a, b, depth, seen, pieces);
    } else if (silhouette) {
      classed_pieces(
          a, b,
          [&](double t) {
            return silhouette_shows(*cov, lerp(a, b, t), batch.width, in.plot) ? 1 : 0;
          },
          pieces);
    } else {
      classed_pieces(
          a, b, [&](double t) { return (int)depth.sight(lerp(a, b, t)); }, pieces);
    }
    for (const Piece &piece : pieces) {
      // A pen draws what lies at the outline whole.
      st.off_mesh_only = piece.kind == (int)Sight::off_mesh_only && !in.plot;
      // Whole segments keep their exact end points so that they chain.
      const Pixel p0 = piece.t0 == 0 ? a : lerp(a, b, piece.t0);
      const Pixel p1 = piece.t1 == 1 ? b : lerp(a, b, piece.t1);
      build.segments[st].push_back(Segment{p0.x, top - p0.y, p1.x, top - p1.y, length});
    }
  }
}

// The paths of a part from its pending segments, each with the opacity of
// its style and of GL's blending of the segments it is made of.
void finish_part(const PartBuild &build, LinePart &part) {
  std::vector<Polyline> lines;
  std::vector<std::vector<uint32_t>> members;
  for (const auto &[st, segs] : build.segments) {
    lines.clear();
    members.clear();
    chain_segments(segs, lines, &members);
    const double alpha = build.blend ? (double)st.alpha / kAlphaLevels : 1.0;
    for (size_t i = 0; i < lines.size(); i++) {
      double ink = 0, length = 0;
      for (uint32_t s : members[i]) {
        const Segment &g = segs[s];
        const double piece = std::hypot(g.bx - g.ax, g.by - g.ay);
        ink += piece * (build.dots || !build.blend ? 1.0 : gl_ink_factor(g.gl_length, alpha));
        length += piece;
      }
      StyledPath p;
      p.style.rgb[0] = st.r / 255.0f;
      p.style.rgb[1] = st.g / 255.0f;
      p.style.rgb[2] = st.b / 255.0f;
      p.style.opacity = alpha * (length > 0 ? ink / length : 1.0);
      p.style.width = st.width;
      p.style.dashed = st.dashed;
      p.style.round_caps = build.dots;
      p.style.off_mesh_only = st.off_mesh_only;
      p.line = std::move(lines[i]);
      part.paths.push_back(std::move(p));
    }
  }
}

// ---------------------------------------------------------------- [plot]

// Times the width (at least 1), as the dashed strokes of the drawing.
constexpr double kDashOn = 4, kDashOff = 3;

}  // namespace

bool invisible_on_paper(const PathStyle &s) {
  return std::min({s.rgb[0], s.rgb[1], s.rgb[2]}) > 0.9f;
}

void chain_segments(const std::vector<Segment> &segs, std::vector<Polyline> &paths,
                    std::vector<std::vector<uint32_t>> *members) {
  // Ends by rounded position, neighbouring cells too, so that points
  // straddling a cell edge meet; id = 2 * segment + end.
  EndGrid ends;
  auto end_xy = [&](uint32_t id, double &x, double &y) {
    const Segment &s = segs[id / 2];
    x = (id & 1) ? s.bx : s.ax;
    y = (id & 1) ? s.by : s.ay;
  };
  for (uint32_t i = 0; i < 2 * segs.size(); i++) {
    double x, y;
    end_xy(i, x, y);
    ends.add(cell_of(x, y), i);
  }
  std::vector<char> used(segs.size(), 0);
  // An unused segment with an end within the tolerance of (x, y), or -1.
  auto find_next = [&](double x, double y) -> int64_t {
    int64_t found = -1;
    ends.visit_near(cell_of(x, y), [&](uint32_t id) {
      if (used[id / 2]) return false;
      double ex, ey;
      end_xy(id, ex, ey);
      if (std::hypot(ex - x, ey - y) > kJoinTolerance) return false;
      found = id;
      return true;
    });
    return found;
  };
  // A greedy walk from each unused segment, forwards and then backwards.
  std::vector<double> fwd, back;
  std::vector<uint32_t> fwd_ids, back_ids;
  for (size_t s = 0; s < segs.size(); s++) {
    if (used[s]) continue;
    used[s] = 1;
    fwd = {segs[s].ax, segs[s].ay, segs[s].bx, segs[s].by};
    fwd_ids = {(uint32_t)s};
    back.clear();
    back_ids.clear();
    for (int side = 0; side < 2; side++) {
      std::vector<double> &pts = side == 0 ? fwd : back;
      std::vector<uint32_t> &ids = side == 0 ? fwd_ids : back_ids;
      double x = side == 0 ? fwd[fwd.size() - 2] : fwd[0];
      double y = side == 0 ? fwd.back() : fwd[1];
      for (int64_t id; (id = find_next(x, y)) >= 0;) {
        used[id / 2] = 1;
        ids.push_back((uint32_t)(id / 2));
        end_xy((uint32_t)(id ^ 1), x, y);  // the segment's other end
        pts.push_back(x);
        pts.push_back(y);
      }
    }
    Polyline p;
    for (size_t i = back.size(); i >= 2; i -= 2) {
      p.xy.push_back(back[i - 2]);
      p.xy.push_back(back[i - 1]);
    }
    p.xy.insert(p.xy.end(), fwd.begin(), fwd.end());
    const size_t n = p.xy.size();
    if (n >= 8 && std::hypot(p.xy[n - 2] - p.xy[0], p.xy[n - 1] - p.xy[1]) <= kJoinTolerance) {
      p.xy.resize(n - 2);
      p.closed = true;
    }
    paths.push_back(std::move(p));
    if (members) {
      std::vector<uint32_t> m(back_ids.rbegin(), back_ids.rend());
      m.insert(m.end(), fwd_ids.begin(), fwd_ids.end());
      members->push_back(std::move(m));
    }
  }
}

LinePart &line_part(LineDrawing &d, LineKind kind, LineCopy copy) {
  auto layer = std::find_if(d.layers.begin(), d.layers.end(),
                            [&](const LineLayer &l) { return l.kind == kind; });
  if (layer == d.layers.end()) {
    d.layers.push_back(LineLayer{kind, {}});
    layer = d.layers.end() - 1;
  }
  for (LinePart &p : layer->parts)
    if (p.copy == copy) return p;
  const bool hidden = copy == LineCopy::hidden;
  LinePart part;
  part.copy = copy;
  // The visible part above the hidden one, as the frame draws hidden lines first.
  auto at = hidden ? layer->parts.begin() : layer->parts.end();
  return *layer->parts.insert(at, std::move(part));
}

LineDrawing build_line_drawing(const VectorInput &in) {
  LineDrawing d;
  const LinePassState &pass = *in.pass;
  const Projector proj{in.modelview, in.projection, in.viewport};
  const DepthImage depth{in.depth, in.width, in.height};
  const Coverage cov = coverage_from_depth(in.depth, in.width, in.height);
  const std::set<PartKey> dotted = dotted_parts(pass);
  std::map<PartKey, PartBuild> builds;

  auto add_buffer = [&](const LineBuffer &buf, bool multiplied) {
    for (const LineBatch &batch : buf.batches) {
      if (batch.primitive != LineBatch::kLines) continue;
      const bool hidden_copy = !batch.depth_test;
      if (hidden_copy && !in.hidden_lines) continue;
      const PartKey key = part_key(batch);
      LinePart &part = line_part(d, key.first, key.second);
      auto [it, fresh] = builds.try_emplace(key);
      PartBuild &build = it->second;
      if (fresh) {
        build.blend = batch.blend;
        build.dots = dotted.count(key) > 0;
        part.multiply = multiplied;
        // Only the silhouette is drawn before the mesh.
        if (&buf == &pass.before_mesh && !in.plot) part.clip = PartClip::outside_mesh;
      }
      add_batch(in, buf, batch, proj, depth, &buf == &pass.before_mesh ? &cov : nullptr, build);
    }
  };
  add_buffer(pass.before_mesh, false);
  add_buffer(pass.after_mesh, false);
  if (pass.textured) add_textured_strokes(in, proj, depth, cov, d);
  // The textures leave GL blending with (GL_DST_COLOR, GL_ZERO), which the
  // lines drawn after them keep: they multiply into the image too.
  add_buffer(pass.after_textured, pass.textured);

  for (LineLayer &layer : d.layers)
    for (LinePart &part : layer.parts) {
      auto it = builds.find(PartKey(layer.kind, part.copy));
      if (it != builds.end()) finish_part(it->second, part);
    }
  return d;
}

void prepare_for_plot(LineDrawing &d, double tolerance, bool keep_short_paths,
                      VectorReport &report) {
  std::set<std::string> unseen;
  std::vector<Polyline> all_unordered;
  // First the pieces a pen would draw, joined and simplified.
  for (LineLayer &layer : d.layers)
    for (LinePart &part : layer.parts) {
      std::vector<Polyline> lines;
      PathStyle pen;
      bool have_pen = false;
      for (StyledPath &p : part.paths) {
        report.plot_paths_before++;
        report.plot_points_before += p.line.points();
        if (invisible_on_paper(p.style)) {
          unseen.insert(line_kind_names(layer.kind).label);
          continue;
        }
        if (p.style.opacity < kPlotMinOpacity) continue;
        if (!have_pen || p.style.width > pen.width) pen = p.style;
        have_pen = true;
        const double unit = std::max(1.0f, p.style.width);
        if (p.style.dashed)
          dash_polyline(p.line, kDashOn * unit, kDashOff * unit, lines);
        else
          lines.push_back(std::move(p.line));
      }
      lines = join_polylines(std::move(lines), tolerance);
      for (Polyline &l : lines) simplify_polyline(l, tolerance);
      if (!keep_short_paths) {
        // The pen's stroke is as wide as the widest of the part's lines.
        const double pen_width = have_pen ? pen.width : 0;
        const auto is_dot = [&](const Polyline &l) { return polyline_length(l) < pen_width; };
        const size_t before = lines.size();
        lines.erase(std::remove_if(lines.begin(), lines.end(), is_dot), lines.end());
        report.plot_short_paths += before - lines.size();
      }
      pen.opacity = 1;
      pen.dashed = false;
      pen.round_caps = true;
      pen.off_mesh_only = false;
      part.paths.clear();
      part.clip = PartClip::none;
      part.multiply = false;
      for (Polyline &l : lines) {
        all_unordered.push_back(l);
        part.paths.push_back(StyledPath{pen, std::move(l)});
      }
    }
  // Then the order: part after part (one pen each), from the top left.
  double x = 0, y = 0;
  report.travel_before = pen_up_travel(all_unordered, x, y);
  double travel = 0;
  for (LineLayer &layer : d.layers)
    for (LinePart &part : layer.parts) {
      std::vector<Polyline> lines;
      for (StyledPath &p : part.paths) lines.push_back(std::move(p.line));
      const double from_x = x, from_y = y;
      order_polylines(lines, x, y);
      travel += pen_up_travel(lines, from_x, from_y);
      for (size_t i = 0; i < lines.size(); i++) part.paths[i].line = std::move(lines[i]);
    }
  report.travel_after = travel;
  for (const std::string &kind : unseen)
    d.notes.push_back(kind + ": white lines, invisible on white paper, are left out of the plot");
  if (report.plot_short_paths > 0)
    d.notes.push_back(std::to_string(report.plot_short_paths) +
                      (report.plot_short_paths == 1 ? " path" : " paths") +
                      " shorter than the pen's width, which it would draw as dots, left out of "
                      "the plot");
}

}  // namespace orvex
