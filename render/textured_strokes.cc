#include "render/textured_strokes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lines/draw_options.h"
#include "lines/line_context.h"
#include "lines/line_pass.h"
#include "lines/polyx_names.h"
#include "lines/zero_lines.h"
#include "mesh/Polyx.h"

namespace orvex {

using namespace polyx;

namespace {

// Stretches of a stroke are resampled this often (pixels) to be measured.
constexpr double kSampleStep = 1.0;
// How far across the line the band is looked for, and the step of the look.
constexpr double kReach = 12.0, kAcross = 0.25;
// Darkness below this is the band's end; a rise of more than kRise after a
// dip of more than kRise is the next band.
constexpr double kFloor = 0.03, kRise = 0.1;
// A stretch of a stroke has one width and opacity while its samples stay
// this near their mean; no stroke is thinner than kMinWidth.
constexpr double kWidthTolerance = 0.5, kOpacityTolerance = 0.1, kMinWidth = 0.25;
// Samples lighter than half of this step are not drawn.
constexpr int kOpacityLevels = 20;
// Without a band image: the width of the dark band at the level GL picks
// for a field that changes steadily (twice the band's half-width in texels).
constexpr float kFixedWidth[2] = {8.0f, 4.0f};
constexpr double kPlotMinOpacity = 0.5;
// A band whose ink lies away from the strokes by more than this is noted.
constexpr double kInkNoted = 0.1;

struct Kind {
  TexturedContour which;
  bool on;
  Color color;
  const std::vector<float> *value, *test_num, *test_den;
  bool cull;
};

double sample(const float *img, int w, int h, double x, double y_down) {
  // Bilinear between pixel centres; rows bottom first.
  const double fx = x - 0.5, fy = (h - y_down) - 0.5;
  const int x0 = (int)std::floor(fx), y0 = (int)std::floor(fy);
  const double tx = fx - x0, ty = fy - y0;
  auto at = [&](int px, int py) -> double {
    if (px < 0 || py < 0 || px >= w || py >= h) return 0;
    return img[(size_t)py * w + px];
  };
  return (1 - ty) * ((1 - tx) * at(x0, y0) + tx * at(x0 + 1, y0)) +
         ty * ((1 - tx) * at(x0, y0 + 1) + tx * at(x0 + 1, y0 + 1));
}

// The visible stretches of a kind's zero set, chained.
std::vector<Polyline> zero_set_paths(const VectorInput &in, const Kind &k, const Projector &proj,
                                     const DepthImage &depth) {
  const Polyx &mesh = *in.mesh;
  const View view;
  LineScratch scratch;
  LineContext ctx{mesh, *in.options, view, in.pass->fields, scratch, k.color};
  LineBuffer out;
  out.begin(LineBatch());
  draw_zero_lines(ctx, out, *k.value, *k.test_num, *k.test_den, k.cull, false, 0.0f,
                  !k.test_num->empty());
  out.end();
  std::vector<Segment> segs;
  std::vector<std::pair<double, double>> pieces;
  for (size_t i = 0; i + 1 < out.vertices.size(); i += 2) {
    Pixel a, b;
    if (!proj.project(out.vertices[i].p, out.vertices[i + 1].p, a, b)) continue;
    const double length = pixel_distance(a, b);
    if (!(length > 1e-3)) continue;
    // The band lies on the surface in front: a line only next to it shows nothing.
    passing_pieces(
        a, b, [&](double t) { return depth.sight(lerp(a, b, t)) == Sight::seen; }, pieces);
    for (const auto &[t0, t1] : pieces) {
      const Pixel p0 = t0 == 0 ? a : lerp(a, b, t0), p1 = t1 == 1 ? b : lerp(a, b, t1);
      segs.push_back(Segment{p0.x, in.height - p0.y, p1.x, in.height - p1.y, length});
    }
  }
  std::vector<Polyline> paths;
  chain_segments(segs, paths);
  return paths;
}

// Points every kSampleStep along the line (its closing edge included), each
// with the unit normal of the line there.
void resample(const Polyline &line, std::vector<double> &xy, std::vector<double> &normal) {
  std::vector<double> pts = line.xy;
  if (line.closed) {
    pts.push_back(line.xy[0]);
    pts.push_back(line.xy[1]);
  }
  xy.clear();
  normal.clear();
  const size_t n = pts.size() / 2;
  double next = 0;  // from the start of the current edge to the next sample
  for (size_t i = 0; i + 1 < n; i++) {
    const double ax = pts[2 * i], ay = pts[2 * i + 1], bx = pts[2 * i + 2], by = pts[2 * i + 3];
    const double len = std::hypot(bx - ax, by - ay);
    if (!(len > 0)) continue;
    const double nx = -(by - ay) / len, ny = (bx - ax) / len;
    for (; next < len; next += kSampleStep) {
      xy.push_back(ax + (bx - ax) * next / len);
      xy.push_back(ay + (by - ay) * next / len);
      normal.push_back(nx);
      normal.push_back(ny);
    }
    next -= len;
  }
  const double ex = pts[2 * n - 2], ey = pts[2 * n - 1];
  if (!xy.empty() && std::hypot(ex - xy[xy.size() - 2], ey - xy.back()) > 1e-9) {
    xy.push_back(ex);
    xy.push_back(ey);
    const double nx = normal[normal.size() - 2], ny = normal.back();
    normal.push_back(nx);
    normal.push_back(ny);
  }
}

// The stroke of one chained zero-set path: measured point by point,
// smoothed, moved onto the band's centre and cut where its rounded style
// changes.
void stroke_path(const VectorInput &in, const float *band, const Coverage &cov,
                 TexturedContour which, const Color &color, const Polyline &line, LinePart &part) {
  std::vector<double> xy, normal;
  resample(line, xy, normal);
  const size_t n = xy.size() / 2;
  if (n < 2) return;
  std::vector<BandProfile> raw(n);
  for (size_t i = 0; i < n; i++) {
    if (band) {
      raw[i] = band_profile(band, in.width, in.height, xy[2 * i], xy[2 * i + 1], normal[2 * i],
                            normal[2 * i + 1]);
    } else {
      raw[i] = BandProfile{1.0, kFixedWidth[(int)which], 0.0};
    }
  }
  // A moving mean over seven samples: the image's pixels make the raw
  // figures jitter from sample to sample.
  std::vector<BandProfile> prof(n);
  for (size_t i = 0; i < n; i++) {
    BandProfile sum;
    int count = 0;
    for (size_t j = i >= 3 ? i - 3 : 0; j <= std::min(n - 1, i + 3); j++, count++) {
      sum.peak += raw[j].peak;
      sum.width += raw[j].width;
      sum.offset += raw[j].offset;
    }
    prof[i] = BandProfile{sum.peak / count, sum.width / count, sum.offset / count};
  }
  auto moved = [&](size_t i, double &x, double &y) {
    x = xy[2 * i] + prof[i].offset * normal[2 * i];
    y = xy[2 * i + 1] + prof[i].offset * normal[2 * i + 1];
  };
  std::vector<char> drawn(n);
  for (size_t i = 0; i < n; i++) {
    double x, y;
    moved(i, x, y);
    drawn[i] =
        in.plot ? prof[i].peak >= kPlotMinOpacity && cov.at((int)std::floor(x), (int)std::floor(y))
                : prof[i].peak >= 0.5 / kOpacityLevels;
  }
  // Runs of samples that stay near the run's mean width and darkness, each
  // one path with that mean; neighbouring runs share the sample between them.
  for (size_t i = 0; i < n;) {
    if (!drawn[i]) {
      i++;
      continue;
    }
    double width = 0, peak = 0;
    size_t j = i;
    for (; j < n && drawn[j]; j++) {
      const size_t count = j - i;
      if (count > 0 && (std::fabs(prof[j].width - width / count) > kWidthTolerance ||
                        std::fabs(prof[j].peak - peak / count) > kOpacityTolerance))
        break;
      width += prof[j].width;
      peak += prof[j].peak;
    }
    const size_t count = j - i, last = j < n && drawn[j] ? j : j - 1;
    if (last > i) {
      StyledPath p;
      p.style.rgb[0] = color.r;
      p.style.rgb[1] = color.g;
      p.style.rgb[2] = color.b;
      p.style.opacity = in.plot ? 1.0 : std::min(1.0, peak / count);
      p.style.width = (float)std::max(kMinWidth, width / count);
      for (size_t k = i; k <= last; k++) {
        double x, y;
        moved(k, x, y);
        p.line.xy.push_back(x);
        p.line.xy.push_back(y);
      }
      part.paths.push_back(std::move(p));
    }
    i = j;
  }
}

// Says how much of the band's ink lies away from the strokes, when it is
// much: where GL picks a coarse mipmap level the texture darkens whole
// stretches of the surface off the zero set, which no stroke along it shows.
void note_missing_ink(const VectorInput &in, TexturedContour which, const LinePart &part,
                      size_t first, LineDrawing &d) {
  const int w = in.width, h = in.height;
  std::vector<char> near(static_cast<size_t>(w) * h, 0);  // top row first
  for (size_t i = first; i < part.paths.size(); i++) {
    const StyledPath &p = part.paths[i];
    const double r = 0.5 * p.style.width + 1;
    for (size_t k = 0; k + 2 < p.line.xy.size(); k += 2) {
      const double ax = p.line.xy[k], ay = p.line.xy[k + 1];
      const double bx = p.line.xy[k + 2], by = p.line.xy[k + 3];
      const int steps = 1 + (int)(2 * std::hypot(bx - ax, by - ay));
      for (int s = 0; s <= steps; s++) {
        const double x = ax + (bx - ax) * s / steps, y = ay + (by - ay) * s / steps;
        for (int row = std::max(0, (int)(y - r)); row <= std::min(h - 1, (int)(y + r)); row++)
          for (int col = std::max(0, (int)(x - r)); col <= std::min(w - 1, (int)(x + r)); col++)
            if (std::hypot(col + 0.5 - x, row + 0.5 - y) <= r) near[(size_t)row * w + col] = 1;
      }
    }
  }
  const float *band = in.band_darkness[(int)which];
  double all = 0, away = 0;
  for (int row = 0; row < h; row++)
    for (int col = 0; col < w; col++) {
      const double dark = band[(size_t)(h - 1 - row) * w + col];
      all += dark;
      if (!near[(size_t)row * w + col]) away += dark;
    }
  if (!(all > 0) || away <= kInkNoted * all) return;
  char line[240];
  snprintf(line, sizeof line,
           "%s: %.0f%% of the texture's ink lies away from the strokes, where a coarse "
           "mipmap level spreads it over the surface off the lines",
           which == TexturedContour::occluding ? "texture-mapped occluding contours"
                                               : "texture-mapped suggestive contours",
           100 * away / all);
  d.notes.push_back(line);
}

}  // namespace

BandProfile band_profile(const float *darkness, int w, int h, double x, double y, double nx,
                         double ny) {
  BandProfile p;
  const double d0 = sample(darkness, w, h, x, y);
  double ink = d0 * kAcross, moment = 0;
  p.peak = d0;
  for (const double dir : {1.0, -1.0}) {
    double top = d0, low = d0;  // the last maximum, and the least since
    for (double s = kAcross; s <= kReach; s += kAcross) {
      const double d = sample(darkness, w, h, x + dir * s * nx, y + dir * s * ny);
      if (d < kFloor) break;
      if (d > low + kRise && low < top - kRise) break;
      if (d > top) top = low = d;
      low = std::min(low, d);
      p.peak = std::max(p.peak, d);
      ink += d * kAcross;
      moment += dir * s * d * kAcross;
    }
  }
  if (p.peak < kFloor) return BandProfile();
  p.width = ink / p.peak;
  p.offset = moment / ink;
  return p;
}

void add_textured_strokes(const VectorInput &in, const Projector &proj, const DepthImage &depth,
                          const Coverage &cov, LineDrawing &d) {
  if (!in.mesh || !in.options) {
    d.notes.push_back(
        "texture-mapped lines: the frame's mesh and options were not given, so they are not drawn");
    return;
  }
  const DrawOptions &o = *in.options;
  const ViewFields &f = in.pass->fields;
  const std::vector<float> none;
  // The fields of draw_textured_lines; the suggestive texture is dark where
  // the test is positive, so its zero set is cut by the test.
  const bool color = o.draw_in_color != 0;
  const Kind kinds[2] = {
      {TexturedContour::occluding, o.draw_occluding_contours != 0,
       contour_color(TexturedContour::occluding, color), &f.view_cos, &none, &none, false},
      {TexturedContour::suggestive, o.draw_suggestive_contours != 0,
       contour_color(TexturedContour::suggestive, color), &f.radial_curv, &f.sc_test_value,
       &f.sc_test_weight, true},
  };
  for (const Kind &k : kinds) {
    const TexturedContour which = k.which;
    if (!k.on || k.value->size() != in.mesh->vertices.size()) continue;
    const LineKind kind = line_kind_of(which);
    if (!in.band_darkness[(int)which])
      d.notes.push_back(std::string(line_copy_id(kind, LineCopy::texture_mapped)) +
                        ": no image of the texture's band was given; drawn at a fixed width");
    LinePart &part = line_part(d, kind, LineCopy::texture_mapped);
    part.multiply = !in.plot;
    part.clip = in.plot ? PartClip::none : PartClip::on_mesh;
    const size_t first = part.paths.size();
    for (const Polyline &line : zero_set_paths(in, k, proj, depth))
      stroke_path(in, in.band_darkness[(int)which], cov, which, k.color, line, part);
    if (in.band_darkness[(int)which] && !in.plot) note_missing_ink(in, which, part, first, d);
  }
}

}  // namespace orvex
