// Vector output of a frame's line drawing. Sections:
//   [projection]  mesh points to image pixels, clipped to the near and far planes
//   [visibility]  depth-tested segments split where the rendered surface hides them
//   [chaining]    segments of one style joined end to end into polylines
//   [output]      SVG written as plain XML, PDF through cairo, both via a temporary file
#include "render/vector_export.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "lines/line_pass.h"

namespace {

// A point on the surface lies on the depth buffer's own values, which the
// mesh's polygon offset pushes slightly back; this covers rounding only.
constexpr double kDepthEpsilon = 1e-5;
// End points closer than this (in pixels) are the same point of a polyline.
constexpr double kJoinTolerance = 1e-3;
// Depth is sampled at least this often along a segment, in pixels.
constexpr double kSampleStep = 0.5;
// Faded lines vary in alpha point by point; quantising it keeps chains long.
constexpr int kAlphaLevels = 20;

struct Pixel {
  double x, y, z;  // image x, image y counted from the bottom row, window depth
};

// ---------------------------------------------------------------- [projection]

struct Projector {
  const VectorInput &in;

  void clip_coords(const point &p, double c[4]) const {
    const double *m = in.modelview, *pr = in.projection;
    double e[4];
    for (int i = 0; i < 4; i++)
      e[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
    for (int i = 0; i < 4; i++)
      c[i] = pr[i] * e[0] + pr[4 + i] * e[1] + pr[8 + i] * e[2] + pr[12 + i] * e[3];
  }

  // As gluProject, relative to the viewport's corner, so that pixel (0, 0)
  // of the image is the viewport's lower left pixel.
  Pixel to_pixel(const double c[4]) const {
    const int *vp = in.viewport;
    return Pixel{vp[2] * (c[0] / c[3] + 1) * 0.5, vp[3] * (c[1] / c[3] + 1) * 0.5,
                 (c[2] / c[3] + 1) * 0.5};
  }

  // The part of segment a-b between the near and far planes, in pixels.
  bool project(const point &a, const point &b, Pixel &pa, Pixel &pb) const {
    double ca[4], cb[4];
    clip_coords(a, ca);
    clip_coords(b, cb);
    double t0 = 0, t1 = 1;
    // Distances to the near (z >= -w) and far (z <= w) planes.
    const double d[2][2] = {{ca[2] + ca[3], cb[2] + cb[3]}, {ca[3] - ca[2], cb[3] - cb[2]}};
    for (const auto &plane : d) {
      const double da = plane[0], db = plane[1];
      if (!(da >= 0) && !(db >= 0)) return false;
      if (da < 0) t0 = std::max(t0, da / (da - db));
      if (db < 0) t1 = std::min(t1, da / (da - db));
    }
    if (!(t0 < t1)) return false;
    double a2[4], b2[4];
    for (int i = 0; i < 4; i++) {
      a2[i] = ca[i] + (cb[i] - ca[i]) * t0;
      b2[i] = ca[i] + (cb[i] - ca[i]) * t1;
    }
    if (!(a2[3] > 0) || !(b2[3] > 0)) return false;
    pa = to_pixel(a2);
    pb = to_pixel(b2);
    return std::isfinite(pa.x + pa.y + pa.z + pb.x + pb.y + pb.z);
  }
};

// ---------------------------------------------------------------- [visibility]

// A point is seen when it is no deeper than the surface at its pixel or at
// one next to it: lines on a silhouette lie where the buffer changes from the
// surface to the background within a pixel.
bool visible(const VectorInput &in, double x, double y, double z) {
  const int px = (int)std::floor(x), py = (int)std::floor(y);
  if (px < 0 || py < 0 || px >= in.width || py >= in.height) return false;
  float deepest = 0;
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      const int qx = std::clamp(px + dx, 0, in.width - 1);
      const int qy = std::clamp(py + dy, 0, in.height - 1);
      deepest = std::max(deepest, in.depth[(size_t)qy * in.width + qx]);
    }
  return z <= deepest + kDepthEpsilon;
}

Pixel lerp(const Pixel &a, const Pixel &b, double t) {
  return Pixel{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

bool visible_at(const VectorInput &in, const Pixel &a, const Pixel &b, double t) {
  const Pixel p = lerp(a, b, t);
  return visible(in, p.x, p.y, p.z);
}

// Where between t_in (seen) and t_out (hidden) the visibility changes.
double transition(const VectorInput &in, const Pixel &a, const Pixel &b, double t_in,
                  double t_out) {
  for (int i = 0; i < 10; i++) {
    const double mid = 0.5 * (t_in + t_out);
    (visible_at(in, a, b, mid) ? t_in : t_out) = mid;
  }
  return 0.5 * (t_in + t_out);
}

// The seen pieces of a-b as parameter ranges; window depth is linear along
// a projected line, so it is interpolated in window space.
void visible_pieces(const VectorInput &in, const Pixel &a, const Pixel &b,
                    std::vector<std::pair<double, double>> &pieces) {
  pieces.clear();
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  const int n = std::max(1, (int)std::ceil(len / kSampleStep));
  bool prev = visible_at(in, a, b, 0);
  double start = 0;
  for (int i = 1; i <= n; i++) {
    const double t = (double)i / n;
    const bool now = visible_at(in, a, b, t);
    if (now == prev) continue;
    const double edge = prev ? transition(in, a, b, (double)(i - 1) / n, t)
                             : transition(in, a, b, t, (double)(i - 1) / n);
    if (prev) pieces.emplace_back(start, edge);
    start = edge;
    prev = now;
  }
  if (prev) pieces.emplace_back(start, 1.0);
}

// ---------------------------------------------------------------- [chaining]

struct Style {
  int r, g, b, alpha;  // 0..255 and 0..kAlphaLevels
  float width;
  bool dashed;
  bool operator<(const Style &o) const {
    return std::tie(r, g, b, alpha, width, dashed) <
           std::tie(o.r, o.g, o.b, o.alpha, o.width, o.dashed);
  }
};

struct Segment {
  double ax, ay, bx, by;  // image pixels, y down
};

struct Path {
  Style style;
  std::vector<double> xy;  // x0, y0, x1, y1, ...
  bool closed = false;
};

struct KindGroup {
  std::string kind;
  std::map<Style, std::vector<Segment>> segments;  // in order of style, then of drawing
  std::vector<Path> paths;
};

using CellKey = std::pair<int64_t, int64_t>;
struct CellHash {
  size_t operator()(const CellKey &k) const {
    return std::hash<int64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ (uint64_t)k.second);
  }
};

CellKey cell_of(double x, double y) {
  return {(int64_t)std::llround(x / kJoinTolerance), (int64_t)std::llround(y / kJoinTolerance)};
}

// Joins segments that share end points into polylines: a greedy walk from
// each unused segment, forwards and then backwards, over a hash of rounded
// end points (neighbouring cells too, so points straddling a cell edge meet).
void chain(const Style &style, const std::vector<Segment> &segs, std::vector<Path> &out) {
  std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> ends;  // id = 2 * seg + end
  auto end_xy = [&](uint32_t id, double &x, double &y) {
    const Segment &s = segs[id / 2];
    x = (id & 1) ? s.bx : s.ax;
    y = (id & 1) ? s.by : s.ay;
  };
  for (uint32_t i = 0; i < 2 * segs.size(); i++) {
    double x, y;
    end_xy(i, x, y);
    ends[cell_of(x, y)].push_back(i);
  }
  std::vector<char> used(segs.size(), 0);
  // An unused segment with an end within the tolerance of (x, y), or -1.
  auto find_next = [&](double x, double y) -> int64_t {
    const CellKey c = cell_of(x, y);
    for (int64_t dx = -1; dx <= 1; dx++)
      for (int64_t dy = -1; dy <= 1; dy++) {
        auto it = ends.find({c.first + dx, c.second + dy});
        if (it == ends.end()) continue;
        for (uint32_t id : it->second) {
          if (used[id / 2]) continue;
          double ex, ey;
          end_xy(id, ex, ey);
          if (std::hypot(ex - x, ey - y) <= kJoinTolerance) return id;
        }
      }
    return -1;
  };
  std::vector<double> fwd, back;
  for (size_t s = 0; s < segs.size(); s++) {
    if (used[s]) continue;
    used[s] = 1;
    fwd = {segs[s].ax, segs[s].ay, segs[s].bx, segs[s].by};
    back.clear();
    for (std::vector<double> *side : {&fwd, &back}) {
      double x = side == &fwd ? fwd[fwd.size() - 2] : fwd[0];
      double y = side == &fwd ? fwd.back() : fwd[1];
      for (int64_t id; (id = find_next(x, y)) >= 0;) {
        used[id / 2] = 1;
        end_xy((uint32_t)(id ^ 1), x, y);  // the segment's other end
        side->push_back(x);
        side->push_back(y);
      }
    }
    Path p;
    p.style = style;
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
    out.push_back(std::move(p));
  }
}

// Every line batch of the pass, projected, depth-tested and chained, one
// group per kind in the order the kinds are first drawn. The silhouette's
// dots are left out: round caps and joins close the strokes' joints.
std::vector<KindGroup> build_groups(const VectorInput &in) {
  std::vector<KindGroup> groups;
  std::map<std::string, size_t> index;
  const Projector proj{in};
  std::vector<std::pair<double, double>> pieces;
  const double top = in.height;
  for (const LineBuffer *buf : {&in.pass->before_mesh, &in.pass->after_mesh,
                                &in.pass->after_textured}) {
    for (const LineBatch &batch : buf->batches) {
      if (batch.primitive != LineBatch::kLines) continue;
      const bool hidden_copy = !batch.depth_test;
      if (hidden_copy && !in.hidden_lines) continue;
      const std::string kind = batch.kind[0] ? batch.kind : "lines";
      auto found = index.find(kind);
      if (found == index.end()) {
        found = index.emplace(kind, groups.size()).first;
        groups.push_back(KindGroup{kind, {}, {}});
      }
      KindGroup &group = groups[found->second];
      for (size_t i = 0; i + 1 < batch.count; i += 2) {
        const LineVertex &va = buf->vertices[batch.first + i];
        const LineVertex &vb = buf->vertices[batch.first + i + 1];
        Pixel a, b;
        if (!proj.project(va.p, vb.p, a, b)) continue;
        if (std::hypot(b.x - a.x, b.y - a.y) <= kJoinTolerance) continue;
        // GL blends the two end colours along the line; a path has one.
        float c[4];
        for (int k = 0; k < 4; k++) c[k] = std::clamp(0.5f * (va.rgba[k] + vb.rgba[k]), 0.0f, 1.0f);
        Style st{(int)std::lround(c[0] * 255), (int)std::lround(c[1] * 255),
                 (int)std::lround(c[2] * 255),
                 batch.blend ? (int)std::lround(c[3] * kAlphaLevels) : kAlphaLevels, batch.width,
                 hidden_copy};
        if (st.alpha == 0) continue;
        std::vector<Segment> &out = group.segments[st];
        if (hidden_copy) {
          pieces.assign(1, {0.0, 1.0});
        } else {
          visible_pieces(in, a, b, pieces);
        }
        for (const auto &[t0, t1] : pieces) {
          // Whole segments keep their exact end points so that they chain.
          const Pixel p0 = t0 == 0 ? a : lerp(a, b, t0), p1 = t1 == 1 ? b : lerp(a, b, t1);
          out.push_back(Segment{p0.x, top - p0.y, p1.x, top - p1.y});
        }
      }
    }
  }
  for (KindGroup &g : groups)
    for (const auto &[style, segs] : g.segments) chain(style, segs, g.paths);
  return groups;
}

// ---------------------------------------------------------------- [output]

double dash_on(float width) { return 4.0 * std::max(1.0f, width); }
double dash_off(float width) { return 3.0 * std::max(1.0f, width); }

// The background as a cairo image, top row first.
cairo_surface_t *background_image(const VectorInput &in) {
  cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, in.width, in.height);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) return img;
  cairo_surface_flush(img);
  unsigned char *data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  for (int y = 0; y < in.height; y++) {
    const unsigned char *src = in.background_rgb + (size_t)(in.height - 1 - y) * in.width * 3;
    uint32_t *dst = reinterpret_cast<uint32_t *>(data + (size_t)y * stride);
    for (int x = 0; x < in.width; x++)
      dst[x] = (uint32_t)src[3 * x] << 16 | (uint32_t)src[3 * x + 1] << 8 | src[3 * x + 2];
  }
  cairo_surface_mark_dirty(img);
  return img;
}

cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length) {
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t write_bytes(void *closure, const unsigned char *data, unsigned int length) {
  return fwrite(data, 1, length, static_cast<FILE *>(closure)) == length
             ? CAIRO_STATUS_SUCCESS
             : CAIRO_STATUS_WRITE_ERROR;
}

std::string base64(const std::string &bytes) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = (uint32_t)(unsigned char)bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= (uint32_t)(unsigned char)bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= (unsigned char)bytes[i + 2];
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

std::string xml_escape(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool write_svg(FILE *f, const VectorInput &in, const std::vector<KindGroup> &groups,
               std::string *error) {
  fprintf(f,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" "
          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"%d\" height=\"%d\" "
          "viewBox=\"0 0 %d %d\">\n",
          in.width, in.height, in.width, in.height);
  if (in.background_rgb) {
    cairo_surface_t *img = background_image(in);
    std::string png;
    const bool ok = cairo_surface_status(img) == CAIRO_STATUS_SUCCESS &&
                    cairo_surface_write_to_png_stream(img, append_bytes, &png) ==
                        CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(img);
    if (!ok) {
      *error = "cannot encode the background image";
      return false;
    }
    fprintf(f,
            "<image id=\"background\" x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" "
            "xlink:href=\"data:image/png;base64,%s\"/>\n",
            in.width, in.height, base64(png).c_str());
  }
  for (const KindGroup &g : groups) {
    fprintf(f,
            "<g id=\"%s\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n",
            xml_escape(g.kind).c_str());
    for (const Path &p : g.paths) {
      const Style &s = p.style;
      fprintf(f, "<path stroke=\"#%02x%02x%02x\" stroke-width=\"%g\"", s.r, s.g, s.b, s.width);
      if (s.alpha < kAlphaLevels)
        fprintf(f, " stroke-opacity=\"%g\"", (double)s.alpha / kAlphaLevels);
      if (s.dashed)
        fprintf(f, " stroke-dasharray=\"%g %g\"", dash_on(s.width), dash_off(s.width));
      fputs(" d=\"", f);
      for (size_t i = 0; i < p.xy.size(); i += 2)
        fprintf(f, "%s%.3f %.3f", i == 0 ? "M" : " L", p.xy[i], p.xy[i + 1]);
      fputs(p.closed ? " Z\"/>\n" : "\"/>\n", f);
    }
    fputs("</g>\n", f);
  }
  fputs("</svg>\n", f);
  return true;
}

bool write_pdf(FILE *f, const VectorInput &in, const std::vector<KindGroup> &groups,
               std::string *error) {
  // One point per pixel, so the page has the image's size.
  cairo_surface_t *surface =
      cairo_pdf_surface_create_for_stream(write_bytes, f, in.width, in.height);
  cairo_t *cr = cairo_create(surface);
  if (in.background_rgb) {
    cairo_surface_t *img = background_image(in);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(img);
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const KindGroup &g : groups) {
    for (const Path &p : g.paths) {
      const Style &s = p.style;
      cairo_new_path(cr);
      cairo_move_to(cr, p.xy[0], p.xy[1]);
      for (size_t i = 2; i < p.xy.size(); i += 2) cairo_line_to(cr, p.xy[i], p.xy[i + 1]);
      if (p.closed) cairo_close_path(cr);
      cairo_set_source_rgba(cr, s.r / 255.0, s.g / 255.0, s.b / 255.0,
                            (double)s.alpha / kAlphaLevels);
      cairo_set_line_width(cr, s.width);
      const double dashes[2] = {dash_on(s.width), dash_off(s.width)};
      cairo_set_dash(cr, dashes, s.dashed ? 2 : 0, 0);
      cairo_stroke(cr);
    }
  }
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cairo: ") + cairo_status_to_string(status);
    return false;
  }
  return true;
}

bool ends_with(const std::string &s, const char *suffix) {
  const size_t n = strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (tolower((unsigned char)s[s.size() - n + i]) != suffix[i]) return false;
  return true;
}

}  // namespace

bool write_vector_drawing(const std::string &path, const VectorInput &in, std::string *error) {
  std::string scratch;
  if (!error) error = &scratch;
  const bool svg = ends_with(path, ".svg");
  if (!svg && !ends_with(path, ".pdf")) {
    *error = path + ": the name must end in .svg or .pdf";
    return false;
  }
  // cairo's image and page sizes stop at 32767.
  if (!in.pass || !in.modelview || !in.projection || !in.viewport || !in.depth ||
      in.width <= 0 || in.height <= 0 || in.width > 32767 || in.height > 32767 ||
      in.viewport[2] <= 0 || in.viewport[3] <= 0) {
    *error = path + ": incomplete frame (pass, matrices, viewport, depth or size missing)";
    return false;
  }
  // The depth and background rasters are the viewport's pixels.
  if (in.viewport[2] != in.width || in.viewport[3] != in.height) {
    *error = path + ": the image size differs from the viewport's";
    return false;
  }
  const std::vector<KindGroup> groups = build_groups(in);

  // Written beside the target and renamed, so a failure leaves no partial file.
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(&tmp[0]);
  if (fd < 0) {
    *error = path + ": cannot create a temporary file: " + strerror(errno);
    return false;
  }
  FILE *f = fdopen(fd, "wb");
  if (!f) {
    *error = path + ": " + strerror(errno);
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  std::string why;
  bool ok = svg ? write_svg(f, in, groups, &why) : write_pdf(f, in, groups, &why);
  if (ok && (ferror(f) || fflush(f) != 0)) {
    why = strerror(errno);
    ok = false;
  }
  if (fclose(f) != 0 && ok) {
    why = strerror(errno);
    ok = false;
  }
  // mkstemp makes the file private; give it the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  if (ok && chmod(tmp.c_str(), 0666 & ~mask) != 0) {
    why = strerror(errno);
    ok = false;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    why = strerror(errno);
    ok = false;
  }
  if (!ok) {
    unlink(tmp.c_str());
    *error = path + ": " + why;
    return false;
  }
  return true;
}
